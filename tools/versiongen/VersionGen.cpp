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

struct TIni
{
    std::map<std::string, std::map<std::string, std::string>> Values;
    std::vector<std::pair<std::string, std::string>> Strings; // in file order
};

std::string Trim(const std::string& Text)
{
    const size_t First = Text.find_first_not_of(" \t\r");
    if (First == std::string::npos)
        return {};
    return Text.substr(First, Text.find_last_not_of(" \t\r") - First + 1);
}

TIni ReadIni(const std::string& Path)
{
    std::ifstream In(Path);
    if (!In)
        throw std::runtime_error("cannot read " + Path);
    TIni Ini;
    std::string Section;
    std::string Line;
    while (std::getline(In, Line)) {
        Line = Trim(Line);
        if (Line.empty() || Line[0] == ';' || Line[0] == '#')
            continue;
        if (Line.front() == '[' && Line.back() == ']') {
            Section = Line.substr(1, Line.size() - 2);
            continue;
        }
        const size_t Equals = Line.find('=');
        if (Equals == std::string::npos)
            throw std::runtime_error("not a key=value line: " + Line);
        const std::string Key = Trim(Line.substr(0, Equals));
        const std::string Value = Trim(Line.substr(Equals + 1));
        Ini.Values[Section][Key] = Value;
        if (Section == "StringFileInfo")
            Ini.Strings.emplace_back(Key, Value);
    }
    return Ini;
}

const std::string& Need(const TIni& Ini, const std::string& Section, const std::string& Key)
{
    const auto S = Ini.Values.find(Section);
    if (S != Ini.Values.end()) {
        const auto V = S->second.find(Key);
        if (V != S->second.end())
            return V->second;
    }
    throw std::runtime_error("missing [" + Section + "] " + Key);
}

uint32_t Number(const std::string& Text)
{
    char* End = nullptr;
    const unsigned long Value = std::strtoul(Text.c_str(), &End, 0);
    if (Text.empty() || *End || Value > 0xFFFFFFFFul)
        throw std::runtime_error("not a number: " + Text);
    return static_cast<uint32_t>(Value);
}

void Version(const std::string& Text, uint16_t Out[4])
{
    std::istringstream In(Text);
    std::string Part;
    for (int I = 0; I < 4; ++I) {
        if (!std::getline(In, Part, '.') || Number(Part) > 0xFFFF)
            throw std::runtime_error("not a version a.b.c.d: " + Text);
        Out[I] = static_cast<uint16_t>(Number(Part));
    }
}

std::string Hex(uint32_t Value, int Digits)
{
    char Text[16];
    std::snprintf(Text, sizeof Text, "0x%0*X", Digits, Value);
    return Text;
}

// An .rc string literal: "" stands for a quote, \\ for a backslash. Version texts end in an
// explicit \0 so that every resource compiler stores their NUL.
std::string RcString(const std::string& Text, bool WithNul = false)
{
    std::string Out = "\"";
    for (char C : Text) {
        if (C == '"')
            Out += "\"\"";
        else if (C == '\\')
            Out += "\\\\";
        else
            Out += C;
    }
    return Out + (WithNul ? "\\0\"" : "\"");
}

std::string Language(uint32_t Id)
{
    return "LANGUAGE " + Hex(Id & 0x3FF, 2) + ", " + Hex(Id >> 10, 2) + "\n";
}

std::string VersionList(const uint16_t V[4])
{
    return std::to_string(V[0]) + "," + std::to_string(V[1]) + "," + std::to_string(V[2]) + ","
        + std::to_string(V[3]);
}

void WriteFile(const std::string& Path, const std::string& Text)
{
    std::ofstream Out(Path, std::ios::binary);
    Out << Text;
    if (!Out.flush())
        throw std::runtime_error("cannot write " + Path);
}

void Run(const std::string& IniPath, const std::string& IconPath, const std::string& RcPath,
    const std::string& ManifestPath, const std::string& CppPath)
{
    const TIni Ini = ReadIni(IniPath);
    TVersionData Data;
    Version(Need(Ini, "Fixed", "FileVersion"), Data.FileVersion);
    Version(Need(Ini, "Fixed", "ProductVersion"), Data.ProductVersion);
    Data.FileFlagsMask = Number(Need(Ini, "Fixed", "FileFlagsMask"));
    Data.FileFlags = Number(Need(Ini, "Fixed", "FileFlags"));
    Data.FileOS = Number(Need(Ini, "Fixed", "FileOS"));
    Data.FileType = Number(Need(Ini, "Fixed", "FileType"));
    Data.FileSubtype = Number(Need(Ini, "Fixed", "FileSubtype"));
    Data.Language = static_cast<uint16_t>(Number(Need(Ini, "Translation", "Language")));
    Data.CodePage = static_cast<uint16_t>(Number(Need(Ini, "Translation", "CodePage")));
    Data.Strings = Ini.Strings;

    const std::string Manifest
        = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
          "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
          "<assemblyIdentity type=\"win32\" name=\""
        + Need(Ini, "Manifest", "Name") + "\" version=\"" + Need(Ini, "Fixed", "FileVersion")
        + "\" processorArchitecture=\"" + Need(Ini, "Manifest", "ProcessorArchitecture")
        + "\"/>"
          "<description>"
        + Need(Ini, "Manifest", "Description")
        + "</description>"
          "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" "
          "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" processorArchitecture=\""
        + Need(Ini, "Manifest", "ProcessorArchitecture")
        + "\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>"
          "</dependentAssembly></dependency></assembly>";
    WriteFile(ManifestPath, Manifest);

    std::string Rc = "// Generated from VersionInfo.ini by kivo-versiongen; edit that file.\n"
                     "#pragma code_page(65001)\n\n";
    Rc += Language(Data.Language) + "MAINICON ICON " + RcString(IconPath) + "\n\n";
    Rc += Language(Number(Need(Ini, "Manifest", "Language"))) + "1 24 " + RcString(ManifestPath)
        + "\n\n";
    Rc += Language(Data.Language);
    Rc += "1 VERSIONINFO\n";
    Rc += "FILEVERSION " + VersionList(Data.FileVersion) + "\n";
    Rc += "PRODUCTVERSION " + VersionList(Data.ProductVersion) + "\n";
    Rc += "FILEFLAGSMASK " + Hex(Data.FileFlagsMask, 1) + "\n";
    Rc += "FILEFLAGS " + Hex(Data.FileFlags, 1) + "\n";
    Rc += "FILEOS " + Hex(Data.FileOS, 1) + "\n";
    Rc += "FILETYPE " + Hex(Data.FileType, 1) + "\n";
    Rc += "FILESUBTYPE " + Hex(Data.FileSubtype, 1) + "\n";
    Rc += "BEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"" + TableKey(Data)
        + "\"\n    BEGIN\n";
    for (const auto& [Key, Value] : Data.Strings)
        Rc += "      VALUE " + RcString(Key) + ", " + RcString(Value, true) + "\n";
    Rc += "    END\n  END\n  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", "
        + Hex(Data.Language, 4) + ", " + Hex(Data.CodePage, 4) + "\n  END\nEND\n";
    WriteFile(RcPath, Rc);

    const std::vector<uint8_t> Block = Build(Data);
    std::string Cpp = "// Generated from VersionInfo.ini by kivo-versiongen; edit that file.\n"
                      "// The program's version block, found by its section name at run time.\n"
                      "__attribute__((section(\"";
    Cpp += VersionResource::KSectionName;
    Cpp += "\"), used, aligned(4)))\nextern const unsigned char KivoVersionBlock[] = {";
    for (size_t I = 0; I < Block.size(); ++I) {
        char Byte[16];
        const char* Separator = I == 0 ? "\n    " : I % 12 ? ", " : ",\n    ";
        std::snprintf(Byte, sizeof Byte, "%s0x%02X", Separator, Block[I]);
        Cpp += Byte;
    }
    Cpp += "\n};\n";
    WriteFile(CppPath, Cpp);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::cerr << "usage: kivo-versiongen <VersionInfo.ini> <icon.ico> <out.rc> "
                     "<out.manifest> <out.cpp>\n";
        return 2;
    }
    try {
        Run(argv[1], argv[2], argv[3], argv[4], argv[5]);
    } catch (const std::exception& Error) {
        std::cerr << "kivo-versiongen: " << Error.what() << "\n";
        return 1;
    }
    return 0;
}
