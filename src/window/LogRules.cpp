// SPDX-License-Identifier: MIT
#include "window/LogRules.h"

#include "core/SocketApi.h"

TLogRules::TLogRules(TRulesCore& core)
    : FCore(core)
    , FChangeRecord(std::make_unique<TChangeRecord>(
          TChangeRecord::DefaultFolder(), FormMainDesign::ProgramName, PROJECT_VERSION))
{ }

TLogRules::~TLogRules()
{
    EndRecord();
}

void TLogRules::EndRecord() noexcept
{
    FRecordThread.reset();
}

TChangeRecorder::TAppend TLogRules::RecordAppend()
{
    if (!FChangeRecord)
        return {};
    return [this](const std::string& host, std::string_view stream, bool available,
               TChangeOutcome outcome,
               std::string_view reason) { RecordEntry(host, stream, available, outcome, reason); };
}

void TLogRules::RecordEntry(const std::string& host, std::string_view stream, bool available,
    TChangeOutcome outcome, std::string_view reason)
{
    if (!FRecordThread)
        return; // the record has ended with the window
    FLogAfterRecord.push_back(std::nullopt);
    FRecordThread->Start([this, record = FChangeRecord, host, stream = std::string(stream),
                             available, outcome, reason = std::string(reason)] {
        std::string failure;
        try {
            record->Append(host, stream, available, outcome, reason);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        FCore.PostHere([this, failure = std::move(failure)] { RecordWritten(failure); });
    });
}

void TLogRules::RecordWritten(const std::string& failure)
{
    // Writes end in the order begun: the first mark is this one's.
    FLogAfterRecord.pop_front();
    // Never in the way of the change itself: the operator reads why in the log.
    if (!failure.empty())
        ShowLogLine(failure);
    while (!FLogAfterRecord.empty() && FLogAfterRecord.front()) {
        ShowLogLine(*FLogAfterRecord.front());
        FLogAfterRecord.pop_front();
    }
}

void TLogRules::AddInfo(const std::string& text)
{
    if (!FLogAfterRecord.empty())
        FLogAfterRecord.push_back(text);
    else
        ShowLogLine(text);
}

void TLogRules::AddLogLine(std::string_view text)
{
    FCore.View().AddLogLine(text);
    if (const auto drop = FLogTail.Added())
        FCore.View().DropLogHead(drop->Lines, drop->Notice);
}

void TLogRules::ShowLogLine(const std::string& text)
{
    // A socket error's own CR LF shows as the two lines it reads as. Any other line break or
    // control character may be the server's (a stream's name is) and shows as its mark, so a
    // status is always one line and cannot pass for another.
    if (const auto socketError = SocketApi::SplitSocketErrorText(text)) {
        AddLogLine(socketError->first);
        AddLogLine(socketError->second);
    } else {
        AddLogLine(text);
    }
}
