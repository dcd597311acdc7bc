// kivo-versiongen: turns VersionInfo.ini into the Windows resource script (with its manifest)
// and into a C++ source that puts the same version block into an ELF section.
//
// kivo-versiongen <VersionInfo.ini> <icon.ico> <out.rc> <out.manifest> <out.cpp>

#include "core/VersionBlockWriter.h"
#include "core/VersionResource.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using namespace VersionBlockWriter;

// Holds one parsed ini file in two forms. Values serves lookups by section and key, and sorts its
// keys; Strings keeps the StringFileInfo pairs as they were written. A key repeated there keeps
// its last value in Values but appears twice in Strings.
struct TIni
{
    std::map<std::string, std::map<std::string, std::string>> Values;
    std::vector<std::pair<std::string, std::string>> Strings; // in file order
};

// Carriage return counts as blank here, so an ini file with CRLF line ends parses the same where
// getline leaves the \r in place.
std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    // An all-blank text leaves early, so the search for the last non-blank below must find one.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

TIni ReadIni(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    TIni ini;
    std::string section;
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        // Comment marks count only at the start of a line; a ; or # further on stays part of the
        // value.
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        // The first = splits the line, so a value may contain more of them: a=b=c gives key a and
        // value b=c.
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            throw std::runtime_error("not a key=value line: " + line);
        const std::string key = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));
        ini.Values[section][key] = value;
        if (section == "StringFileInfo")
            ini.Strings.emplace_back(key, value);
    }
    return ini;
}

// The result refers into ini, which must outlive it. A key with an empty value counts as present;
// only an absent section or key throws.
const std::string& Need(const TIni& ini, const std::string& section, const std::string& key)
{
    const auto s = ini.Values.find(section);
    if (s != ini.Values.end()) {
        const auto v = s->second.find(key);
        if (v != s->second.end())
            return v->second;
    }
    throw std::runtime_error("missing [" + section + "] " + key);
}

// Base 0 lets the ini use decimal, 0x hex or octal with a leading zero, so 010 reads as 8.
uint32_t Number(const std::string& text)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    // A non-zero *end means characters were left over, as in 12abc. The range test matters where
    // unsigned long has 64 bits, because the cast would drop the upper half.
    if (text.empty() || *end || value > 0xFFFFFFFFul)
        throw std::runtime_error("not a number: " + text);
    return static_cast<uint32_t>(value);
}

// Fills out from left to right and throws when a part is absent, not a number or above 65535, so
// 1.2.3 is refused at its fourth part.
void Version(const std::string& text, uint16_t out[4])
{
    std::istringstream in(text);
    std::string part;
    for (int i = 0; i < 4; ++i) {
        if (!std::getline(in, part, '.') || Number(part) > 0xFFFF)
            throw std::runtime_error("not a version a.b.c.d: " + text);
        out[i] = static_cast<uint16_t>(Number(part));
    }
}

// digits is a minimum width: 9 with two digits gives 0x09, while a larger value simply grows
// longer.
std::string Hex(uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// An .rc string literal: "" stands for a quote, \\ for a backslash. Version texts end in an
// explicit \0 so that every resource compiler stores their NUL.
std::string RcString(const std::string& text, bool withNul = false)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += "\"\"";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out + (withNul ? "\\0\"" : "\"");
}

// Splits a Windows language id into its primary language (low 10 bits) and sublanguage (the bits
// above). For 0x0409 this gives 0x09 and 0x01. The statement applies to the resources after it
// until the next LANGUAGE.
std::string Language(uint32_t id)
{
    return "LANGUAGE " + Hex(id & 0x3FF, 2) + ", " + Hex(id >> 10, 2) + "\n";
}

std::string VersionList(const uint16_t v[4])
{
    return std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) + ","
        + std::to_string(v[3]);
}

// Binary mode keeps \n as it is on Windows. A failed open leaves the stream in error, so the one
// test after flush catches open and write failures alike.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

void Run(const std::string& iniPath, const std::string& iconPath, const std::string& rcPath,
    const std::string& manifestPath, const std::string& cppPath)
{
    const TIni ini = ReadIni(iniPath);
    TVersionData data;
    Version(Need(ini, "Fixed", "FileVersion"), data.FileVersion);
    Version(Need(ini, "Fixed", "ProductVersion"), data.ProductVersion);
    data.FileFlagsMask = Number(Need(ini, "Fixed", "FileFlagsMask"));
    data.FileFlags = Number(Need(ini, "Fixed", "FileFlags"));
    data.FileOS = Number(Need(ini, "Fixed", "FileOS"));
    data.FileType = Number(Need(ini, "Fixed", "FileType"));
    data.FileSubtype = Number(Need(ini, "Fixed", "FileSubtype"));
    data.Language = static_cast<uint16_t>(Number(Need(ini, "Translation", "Language")));
    data.CodePage = static_cast<uint16_t>(Number(Need(ini, "Translation", "CodePage")));
    data.Strings = ini.Strings;

    // FileVersion goes in as its original text, which Version has already accepted above. The
    // dependency on Common-Controls 6 makes Windows load the themed controls.
    const std::string manifest
        = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
          "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
          "<assemblyIdentity type=\"win32\" name=\""
        + Need(ini, "Manifest", "Name") + "\" version=\"" + Need(ini, "Fixed", "FileVersion")
        + "\" processorArchitecture=\"" + Need(ini, "Manifest", "ProcessorArchitecture")
        + "\"/>"
          "<description>"
        + Need(ini, "Manifest", "Description")
        + "</description>"
          "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" "
          "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" processorArchitecture=\""
        + Need(ini, "Manifest", "ProcessorArchitecture")
        + "\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>"
          "</dependentAssembly></dependency></assembly>";
    WriteFile(manifestPath, manifest);

    // Code page 65001 is UTF-8. The ini bytes are copied unconverted, so the ini must be UTF-8
    // too.
    std::string rc = "// Generated from VersionInfo.ini by kivo-versiongen; edit that file.\n"
                     "#pragma code_page(65001)\n\n";
    rc += Language(data.Language) + "MAINICON ICON " + RcString(iconPath) + "\n\n";
    // Type 24 is a manifest resource, and id 1 is where Windows looks for the manifest of an
    // executable. It has its own language setting.
    rc += Language(Number(Need(ini, "Manifest", "Language"))) + "1 24 " + RcString(manifestPath)
        + "\n\n";
    // Switches back from the manifest's language, which would otherwise also apply to the version
    // resource.
    rc += Language(data.Language);
    rc += "1 VERSIONINFO\n";
    rc += "FILEVERSION " + VersionList(data.FileVersion) + "\n";
    rc += "PRODUCTVERSION " + VersionList(data.ProductVersion) + "\n";
    rc += "FILEFLAGSMASK " + Hex(data.FileFlagsMask, 1) + "\n";
    rc += "FILEFLAGS " + Hex(data.FileFlags, 1) + "\n";
    rc += "FILEOS " + Hex(data.FileOS, 1) + "\n";
    rc += "FILETYPE " + Hex(data.FileType, 1) + "\n";
    rc += "FILESUBTYPE " + Hex(data.FileSubtype, 1) + "\n";
    // Readers usually build this block name from the Translation pair written below, so the two
    // must agree: language 0x0409 with code page 0x04B0 belongs to 040904B0.
    rc += "BEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"" + TableKey(data)
        + "\"\n    BEGIN\n";
    for (const auto& [key, value] : data.Strings)
        rc += "      VALUE " + RcString(key) + ", " + RcString(value, true) + "\n";
    rc += "    END\n  END\n  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", "
        + Hex(data.Language, 4) + ", " + Hex(data.CodePage, 4) + "\n  END\nEND\n";
    WriteFile(rcPath, rc);

    // Built from the same data as the script above, so a new version field has to be handled in
    // both outputs.
    const std::vector<uint8_t> block = Build(data);
    std::string cpp = "// Generated from VersionInfo.ini by kivo-versiongen; edit that file.\n"
                      "// The program's version block, found by its section name at run time.\n"
                      "__attribute__((section(\"";
    cpp += VersionResource::SectionName;
    // A const array at namespace scope has internal linkage in C++, so extern makes the symbol
    // visible to other sources. The used attribute keeps the compiler from dropping an array
    // nothing refers to.
    cpp += "\"), used, aligned(4)))\nextern const unsigned char KivoVersionBlock[] = {";
    for (size_t i = 0; i < block.size(); ++i) {
        char byte[16];
        // Puts 12 bytes on a line without a trailing comma: byte 0 opens the first line, byte 12
        // gets a comma and a line break, byte 13 just a comma and a space.
        const char* separator = i == 0 ? "\n    " : i % 12 ? ", " : ",\n    ";
        std::snprintf(byte, sizeof byte, "%s0x%02X", separator, block[i]);
        cpp += byte;
    }
    cpp += "\n};\n";
    WriteFile(cppPath, cpp);
}

} // namespace

// Returns 2 for a wrong argument count and 1 when Run throws, so a build step can stop on either.
// The count of 6 includes the program name.
int main(int argc, char** argv)
{
    if (argc != 6) {
        std::cerr << "usage: kivo-versiongen <VersionInfo.ini> <icon.ico> <out.rc> "
                     "<out.manifest> <out.cpp>\n";
        return 2;
    }
    try {
        Run(argv[1], argv[2], argv[3], argv[4], argv[5]);
    } catch (const std::exception& error) {
        std::cerr << "kivo-versiongen: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
