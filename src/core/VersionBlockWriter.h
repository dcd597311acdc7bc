// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Writes VS_VERSIONINFO blocks byte for byte as a resource compiler lays them out. The build's
// generator uses it for the program's own block; tests use it to craft blocks to damage.
namespace VersionBlockWriter {

struct TNode
{
    std::string Key; // UTF-8
    uint16_t Type = 0; // 1: the value is text
    std::vector<uint8_t> Value;
    uint16_t ValueLength = 0; // as stored: characters for text, bytes otherwise
    std::vector<TNode> Children;
};

// A text value stored as UTF-16 with its NUL; its length counts characters.
TNode Text(const std::string& key, const std::string& value);
// A value stored as raw bytes; its length counts bytes.
TNode Binary(const std::string& key, std::vector<uint8_t> value);
// A node holding only children.
TNode Branch(const std::string& key, uint16_t type, std::vector<TNode> children);

std::vector<uint8_t> Write(const TNode& root);

// The program's version data as one record.
struct TVersionData
{
    uint16_t FileVersion[4] = {};
    uint16_t ProductVersion[4] = {};
    uint32_t FileFlagsMask = 0;
    uint32_t FileFlags = 0;
    uint32_t FileOS = 0;
    uint32_t FileType = 0;
    uint32_t FileSubtype = 0;
    uint16_t Language = 0;
    uint16_t CodePage = 0;
    std::vector<std::pair<std::string, std::string>> Strings;
};

// "080904E4" for language 0x0809 and code page 0x04E4.
std::string TableKey(const TVersionData& data);
std::vector<uint8_t> FixedInfo(const TVersionData& data);
// VS_VERSION_INFO with the fixed part, one string table and one translation.
std::vector<uint8_t> Build(const TVersionData& data);

std::u16string Utf8ToUtf16(const std::string& text);

} // namespace VersionBlockWriter
