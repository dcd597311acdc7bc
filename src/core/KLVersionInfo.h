// SPDX-License-Identifier: MIT
#pragma once

#include "core/VersionApi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Reads the version resource of an executable (by default the running program's own) and
// offers its string-table texts by name, its first translation and its fixed numbers.
// Qt-free; one instance serves one thread.
class TKLVersionInfo final
{
public:
    // Already describes the running program when construction returns. It reads through the
    // system's version functions unless given others (a test holds two readers side by side).
    TKLVersionInfo();
    explicit TKLVersionInfo(const VersionApi::TFunctions& functions);
    ~TKLVersionInfo();
    TKLVersionInfo(const TKLVersionInfo&) = delete;
    TKLVersionInfo& operator=(const TKLVersionInfo&) = delete;

    std::string FileName() const;
    // Stores the name only; GetFileInfo reads it.
    void SetFileName(std::string_view value);

    bool AutoGetInfo() const { return FAutoGetInfo; }
    // A change reads at once: true first points FileName at the running program, false reads
    // whatever FileName names now. Writing the current value does nothing.
    void SetAutoGetInfo(bool value);

    bool HaveVersionInfo() const { return FHaveVersionInfo; }
    int32_t Language() const { return FLanguage; }
    int32_t CharSet() const { return FCharSet; }
    // Language and code page of the first translation as 8 uppercase hex digits.
    const std::string& TranslationKey() const { return FTranslationKey; }

    int32_t Signature() const { return Number(0); }
    int32_t StrucVersion() const { return Number(1); }
    int32_t FileVersionMS() const { return Number(2); }
    int32_t FileVersionLS() const { return Number(3); }
    int32_t ProductVersionMS() const { return Number(4); }
    int32_t ProductVersionLS() const { return Number(5); }
    int32_t FileFlagsMask() const { return Number(6); }
    int32_t FileFlags() const { return Number(7); }
    int32_t FileOS() const { return Number(8); }
    int32_t FileType() const { return Number(9); }
    int32_t FileSubtype() const { return Number(10); }
    int32_t FileDateMS() const { return Number(11); }
    int32_t FileDateLS() const { return Number(12); }

    // Reads FileName's version data; never throws, the outcome is HaveVersionInfo.
    void GetFileInfo();
    // The text named name in the current translation's string table, or "No such VersionInfo".
    std::string GetValue(std::string_view name);

    static constexpr std::string_view NoSuchValue = "No such VersionInfo";

private:
    static constexpr int FixedNumbers = 13;

    int32_t Number(int index) const { return static_cast<int32_t>(FFixedInfo[index]); }
    void ReadInfo();

    const VersionApi::TFunctions& FApi;
    bool FAutoGetInfo = true;
    bool FHaveVersionInfo = false;
    uint32_t FInfoHandle = 0;
    uint32_t FInfoSize = 0;
    std::unique_ptr<uint8_t[]> FInfoData;
    std::string FFileNameBuf;
    void* FValuePtr = nullptr;
    uint32_t FValueLen = 0;
    int32_t FLanguage = 0;
    int32_t FCharSet = 0;
    std::string FTranslationKey;
    std::string FLanguageHex;
    std::string FCharSetHex;
    uint32_t FFixedInfo[FixedNumbers] = {};
};
