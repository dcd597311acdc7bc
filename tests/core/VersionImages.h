// SPDX-License-Identifier: MIT
#pragma once

#include "core/VersionBlockWriter.h"

#include <cstdint>
#include <string>
#include <vector>

// Small executables built in memory around a version block, with the offsets of their parts
// so that tests can damage them on purpose.
namespace VersionImages {

using TBytes = std::vector<uint8_t>;

// The program's own data: 1.0.0.0, English (UK) / 1252, the usual texts.
VersionBlockWriter::TVersionData StandardData();
// The standard block as a node tree, for tests that change one piece before writing it.
VersionBlockWriter::TNode StandardTree();
inline TBytes StandardBlock()
{
    return VersionBlockWriter::Write(StandardTree());
}

struct TPeImage
{
    TBytes Bytes;
    size_t RootDirectory = 0; // file offsets
    size_t TypeEntry = 0; // the RT_VERSION entry of the root directory
    size_t DataEntry = 0;
    size_t Block = 0;
};

struct TPeOptions
{
    bool Pe32Plus = false;
    // Other resource types listed before RT_VERSION (each points at the name directory).
    std::vector<uint32_t> TypesBefore;
    uint32_t VersionType = 16;
    // A second language whose block should never be read.
    bool SecondLanguage = false;
};

TPeImage MakePe(const TBytes& block, const TPeOptions& options = {});

struct TElfImage
{
    TBytes Bytes;
    size_t SectionHeader = 0; // header of the version section
    size_t Block = 0;
};

TElfImage MakeElf(
    const TBytes& block, bool elf64 = true, const std::string& sectionName = ".kivo.version");

void Put16(TBytes& bytes, size_t at, uint16_t value);
void Put32(TBytes& bytes, size_t at, uint32_t value);
uint16_t Get16(const TBytes& bytes, size_t at);

// Writes bytes to a fresh file under the test's temporary directory and returns its path.
std::string WriteTempFile(const TBytes& bytes, const std::string& name);

} // namespace VersionImages
