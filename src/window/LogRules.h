// SPDX-License-Identifier: MIT
#pragma once

#include "core/ChangeRecord.h"
#include "window/FormMainDesign.h"
#include "window/LogTail.h"
#include "window/RulesCore.h"
#include "window/WorkThread.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The log pane and the change record behind it: every status and notice as its lines (a
// socket error's two, any other text as one), the pane's head dropped once it holds too many,
// and each availability request's entry written off the window thread, the log lines after
// it waiting until it is on disk, so the log never reports a change the record lacks.
class TLogRules final
{
public:
    explicit TLogRules(TRulesCore& core);
    // Every entry asked for reaches the record first.
    ~TLogRules();
    TLogRules(const TLogRules&) = delete;
    TLogRules& operator=(const TLogRules&) = delete;

    // Where every availability request is recorded (by default the user's own record); none
    // when null.
    void SetChangeRecord(std::unique_ptr<TChangeRecord> record)
    {
        FChangeRecord = std::move(record);
    }
    // The log lines waiting for an entry of the record to be on disk.
    bool RecordPending() const noexcept { return !FLogAfterRecord.empty(); }

    // A status or notice into the log, behind any entry still on its way to the record.
    void AddInfo(const std::string& text);
    // How a conversation's recorder appends an entry: through the record thread; none while
    // there is no record.
    TChangeRecorder::TAppend RecordAppend();
    // Ends the record's writes once every entry asked for is on disk; their log lines have
    // nowhere to go any more.
    void EndRecord() noexcept;

private:
    void RecordEntry(const std::string& host, std::string_view stream, bool available,
        TChangeOutcome outcome, std::string_view reason);
    void RecordWritten(const std::string& failure);
    void ShowLogLine(const std::string& text);
    // One line into the pane, whose head goes once it holds too many.
    void AddLogLine(std::string_view text);

    TRulesCore& FCore;
    std::shared_ptr<TChangeRecord> FChangeRecord;
    // The record's writes, in order, and the log in order behind them: each write's mark
    // (empty) and the lines that came after it.
    std::unique_ptr<TWorkThread> FRecordThread = std::make_unique<TWorkThread>();
    std::deque<std::optional<std::string>> FLogAfterRecord;
    TLogTail FLogTail { FormMainDesign::LogLinesKept, FormMainDesign::LogLinesDroppedAtOnce };
};
