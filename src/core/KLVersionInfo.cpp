// SPDX-License-Identifier: MIT
#include "core/KLVersionInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

std::string Hex4(int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return std::string(text).substr(0, 4);
}

} // namespace

TKLVersionInfo::TKLVersionInfo()
    : TKLVersionInfo(VersionApi::SystemFunctions())
{ }

TKLVersionInfo::TKLVersionInfo(const VersionApi::TFunctions& functions)
    : FApi(functions)
{
    FFileNameBuf.clear();
    FAutoGetInfo = true;
    FLanguage = 0;
    FCharSet = 0;
    SetFileName(FApi.RunningProgramPath());
    GetFileInfo();
}

TKLVersionInfo::~TKLVersionInfo() = default;

std::string TKLVersionInfo::FileName() const
{
    return FFileNameBuf;
}

void TKLVersionInfo::SetFileName(std::string_view value)
{
    // Cut at an embedded NUL, as the zero-terminated name handed to the file functions is.
    FFileNameBuf.assign(value.substr(0, value.find('\0')));
}

void TKLVersionInfo::SetAutoGetInfo(bool value)
{
    if (value == FAutoGetInfo)
        return;
    FAutoGetInfo = value;
    if (value)
        SetFileName(FApi.RunningProgramPath());
    GetFileInfo();
}

void TKLVersionInfo::GetFileInfo()
{
    FInfoSize = FApi.GetFileVersionInfoSizeA(FFileNameBuf.c_str(), &FInfoHandle);
    FHaveVersionInfo = FInfoSize != 0;
    try {
        ReadInfo();
    } catch (...) {
        // Only an allocation can fail in here; the component then holds no data.
        FInfoData.reset();
        FInfoSize = 0;
        FHaveVersionInfo = false;
    }
}

void TKLVersionInfo::ReadInfo()
{
    FInfoData.reset();
    FInfoData.reset(new uint8_t[FInfoSize]());
    FValuePtr = nullptr;
    FValueLen = 0;
    FHaveVersionInfo
        = FApi.GetFileVersionInfoA(FFileNameBuf.c_str(), 0, FInfoSize, FInfoData.get());
    if (!FHaveVersionInfo)
        return;

    // A block without fixed part or translation reads as zeros rather than as leftovers of
    // an earlier file.
    std::memset(FFixedInfo, 0, sizeof FFixedInfo);
    if (FApi.VerQueryValueA(FInfoData.get(), "\\", &FValuePtr, &FValueLen))
        std::memcpy(FFixedInfo, FValuePtr, std::min<size_t>(FValueLen, sizeof FFixedInfo));

    uint32_t translation = 0;
    if (FApi.VerQueryValueA(FInfoData.get(), "\\VarFileInfo\\Translation", &FValuePtr, &FValueLen)
        && FValueLen >= 4) {
        const auto* p = static_cast<const uint8_t*>(FValuePtr);
        translation = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    FLanguage = static_cast<int32_t>(translation & 0xFFFF);
    FCharSet = static_cast<int32_t>(translation >> 16);
    FLanguageHex = Hex4(FLanguage);
    FCharSetHex = Hex4(FCharSet);
    FTranslationKey = (FLanguageHex + FCharSetHex).substr(0, 8);
}

std::string TKLVersionInfo::GetValue(std::string_view name)
{
    // Only a buffer that the last read filled holds a block to look into.
    if (!FInfoData || !FHaveVersionInfo)
        return std::string(NoSuchValue);
    const std::string path
        = ("\\StringFileInfo\\" + FTranslationKey).substr(0, 24) + "\\" + std::string(name);
    if (!FApi.VerQueryValueA(FInfoData.get(), path.c_str(), &FValuePtr, &FValueLen))
        return std::string(NoSuchValue);
    return std::string(static_cast<const char*>(FValuePtr));
}
