// SPDX-License-Identifier: MIT
// The settings store on the registry and the data protection API, under Wine's registry in
// the test session's own Wine prefix. Each test works under a key of its own.
#include "core/SettingsStore.h"
#include "platform/DataProtection.h"
#include "platform/SettingsRegistry.h"
#include "platform/UserSettings.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// Checks the settings store against the live registry from both sides: values written through the
// store are inspected with raw registry calls, and values planted raw are read through the store.
// RegistryTest gives each test a key path from its own name and clears it before and after. Tests
// often open a second store, so that what they read back has to come from the registry.
// RegistryCallsTest passes in registry functions that log to the shared Recorder and fail on
// request, so Recorder must be reset before each test and each new scenario.
const std::string Section = "Settings";

// A value exactly as the registry holds it: for text, Data includes the terminating NUL.
struct TRawValue
{
    DWORD Type = REG_NONE;
    std::string Data;
};

// Reads a value without going through the store. A missing key and a missing value both give
// nullopt.
std::optional<TRawValue> RawValue(const std::string& key, const std::string& name)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return std::nullopt;
    TRawValue value;
    DWORD size = 0;
    std::optional<TRawValue> result;
    // With no data buffer this call only reports type and size, which sizes the buffer for the
    // second call.
    if (RegQueryValueExA(opened, name.c_str(), nullptr, &value.Type, nullptr, &size)
        == ERROR_SUCCESS) {
        value.Data.resize(size);
        RegQueryValueExA(opened, name.c_str(), nullptr, &value.Type,
            reinterpret_cast<BYTE*>(value.Data.data()), &size);
        // The second call rewrites size with the bytes it delivered, so Data ends exactly there.
        value.Data.resize(size);
        result = value;
    }
    RegCloseKey(opened);
    return result;
}

// Plants bytes unchanged, making the key if needed, so text must bring its own NUL. ASSERT_EQ
// needs a void function and, on failure, leaves only this helper: the calling test carries on.
void SetRawValue(
    const std::string& key, const std::string& name, DWORD type, const std::string& data)
{
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                  nullptr, &created, nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(created, name.c_str(), 0, type,
                  reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size())),
        ERROR_SUCCESS);
    RegCloseKey(created);
}

// Any failure to open counts as absent, not just a missing key.
bool KeyExists(const std::string& key)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

// Turns a settings error into its text so that tests can compare it. Other exception types pass
// through and fail the test in gtest.
std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ESettingsError& error) {
        return error.what();
    }
    return "(no error)";
}

class RegistryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // Parameterised names contain slashes: "Values/RegistryStoreTest" with ".../Typical"
        // becomes "Values.RegistryStoreTest....Typical".
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (auto& c : name)
            if (c == '/')
                c = '.';
        FTestKey = "Software\\KivoTest\\" + name;
        // Clears what an aborted earlier run may have left. The result is ignored because the key
        // is normally absent.
        RegDeleteTreeA(HKEY_CURRENT_USER, FTestKey.c_str());
    }
    // Stores are locals or temporaries of the test body, so they are destroyed before this runs.
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, FTestKey.c_str()); }

    // As the program names it: with the trailing backslash.
    std::string ApplicationKey() const { return FTestKey + "\\"; }
    std::string SectionKey() const { return FTestKey + "\\" + Section; }

    // Each call builds a new store over the same key. Used as a temporary, OpenStore()->..., it
    // lives for one statement only.
    std::unique_ptr<TSettingsStore> OpenStore(
        const TSettingsRegistry::TCalls& calls = TSettingsRegistry::SystemCalls())
    {
        return std::make_unique<TSettingsStore>(
            std::make_unique<TSettingsRegistry>(ApplicationKey(), calls),
            std::make_unique<TDataProtector>());
    }

    // Without the trailing backslash. Empty until SetUp has run, so the key helpers are only
    // meaningful after it.
    std::string FTestKey;
};

// The section key is checked before the reads, so this covers opening alone. The reads then show
// that missing values give the default.
TEST_F(RegistryTest, FirstStartMakesTheApplicationKeyOnly)
{
    auto store = OpenStore();
    EXPECT_TRUE(KeyExists(FTestKey));
    EXPECT_FALSE(KeyExists(SectionKey()));
    EXPECT_EQ(store->ReadString(Section, "Host", ""), "");
    EXPECT_EQ(store->ReadProtectedString(Section, "AdminPassword", ""), "");
}

struct TStoreCase
{
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    std::string Name;
    std::string Host;
    std::string Password;
};

class RegistryStoreTest : public RegistryTest, public testing::WithParamInterface<TStoreCase>
{
};

// Each value is written by a separate store, so the second write must also leave the first value
// in place.
TEST_P(RegistryStoreTest, HostAsTextPasswordOnlyProtectedAsBinary)
{
    const auto& c = GetParam();
    OpenStore()->WriteString(Section, "Host", c.Host);
    OpenStore()->WriteProtectedString(Section, "AdminPassword", c.Password);

    const auto host = RawValue(SectionKey(), "Host");
    ASSERT_TRUE(host);
    EXPECT_EQ(host->Type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(host->Data, c.Host + '\0'); // the NUL counted, so empty text is one byte

    const auto password = RawValue(SectionKey(), "AdminPassword");
    ASSERT_TRUE(password);
    EXPECT_EQ(password->Type, static_cast<DWORD>(REG_BINARY));
    // Searching for an empty string succeeds at position 0, so the check would fail for an empty
    // password.
    if (!c.Password.empty()) {
        EXPECT_EQ(password->Data.find(c.Password), std::string::npos);
    }
    // The stored form is the data protection API's own, for the current user.
    std::string blob = password->Data;
    // DATA_BLOB takes a non-const pointer, hence the local copy, which must outlive the call.
    DATA_BLOB in { static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(blob.data()) };
    DATA_BLOB out {};
    // The third argument, the entropy, is null: WriteProtectedString adds none, unlike WriteLogin,
    // which ties the password to its host.
    ASSERT_TRUE(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
    // The output is counted, not NUL-terminated, so the length has to be given.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.pbData), out.cbData), c.Password);
    // The API allocates the output and leaves it to the caller to free with LocalFree.
    LocalFree(out.pbData);

    // A later start reads both back.
    auto later = OpenStore();
    // The default differs from every stored value, so a stored empty text can't be mistaken for a
    // missing one.
    EXPECT_EQ(later->ReadString(Section, "Host", "default"), c.Host);
    EXPECT_EQ(later->ReadProtectedString(Section, "AdminPassword", "default"), c.Password);
}

INSTANTIATE_TEST_SUITE_P(Values, RegistryStoreTest,
    testing::Values(TStoreCase { "Typical", "10.0.0.5", "s3cret pw" },
        TStoreCase { "BothEmpty", "", "" },
        // As typed: nothing trimmed; 8-bit text in the ANSI code page.
        TStoreCase { "Untrimmed8Bit", " host name ", "p\xE4ss \xA3" }),
    [](const auto& info) { return info.param.Name; });

struct TReadCase
{
    std::string Name;
    DWORD Type;
    std::string Data;
    std::string Expected; // the text read, or the error's text
};

class RegistryReadTest : public RegistryTest, public testing::WithParamInterface<TReadCase>
{
};

// One expected column serves both outcomes: the text read when nothing was thrown, otherwise the
// error's text.
TEST_P(RegistryReadTest, HostOfEachType)
{
    const auto& c = GetParam();
    SetRawValue(SectionKey(), "Host", c.Type, c.Data);
    std::string result;
    const std::string error
        = ErrorOf([&] { result = OpenStore()->ReadString(Section, "Host", "default"); });
    EXPECT_EQ(error == "(no error)" ? result : error, c.Expected);
}

// The explicit lengths keep the NULs that a plain literal would lose: "a\0b\0" is planted as 4
// bytes and reads as "a". An empty value reads as empty text even with a number's type, so size is
// decided before type.
INSTANTIATE_TEST_SUITE_P(Types, RegistryReadTest,
    testing::Values(TReadCase { "Text", REG_SZ, std::string("a.b\0", 4), "a.b" },
        TReadCase { "UpToTheFirstNul", REG_SZ, std::string("a\0b\0", 4), "a" },
        TReadCase { "ExpandNotExpanded", REG_EXPAND_SZ, std::string("%USERPROFILE%\\x\0", 16),
            "%USERPROFILE%\\x" },
        TReadCase { "ZeroSizeIsEmpty", REG_DWORD, "", "" },
        TReadCase {
            "Number", REG_DWORD, std::string("\x05\0\0\0", 4), "Invalid data type for 'Host'" },
        TReadCase { "List", REG_MULTI_SZ, std::string("a\0\0", 3), "Invalid data type for 'Host'" },
        TReadCase { "Binary", REG_BINARY, "\x01\x02", "Invalid data type for 'Host'" }),
    [](const auto& info) { return info.param.Name; });

// The password is protected with its host as the entropy, so it is only ever read back for
// that host, even where a value-by-value write left a new host beside an older password.
TEST_F(RegistryTest, PasswordIsOnlyReadBackForItsOwnHost)
{
    EXPECT_EQ(OpenStore()->WriteLogin("one.example", "one pw"), std::nullopt);
    auto later = OpenStore();
    EXPECT_EQ(later->ReadLoginHost(), "one.example");
    EXPECT_EQ(later->ReadLoginPassword("one.example"), "one pw");
    // Replaces the host behind the store's back, 11 characters and the NUL, and leaves the
    // password protected for one.example.
    SetRawValue(SectionKey(), "Host", REG_SZ, std::string("two.example\0", 12));
    // The store was opened before the change and still sees it, so the host is not kept from the
    // earlier read.
    EXPECT_EQ(later->ReadLoginHost(), "two.example");
    const std::string error = ErrorOf([&] { later->ReadLoginPassword("two.example"); });
    EXPECT_TRUE(error.starts_with("Failed to get data for 'AdminPassword': the password was "
                                  "protected for another host"))
        << error;
}

// A text value under the password's name is accepted as it is; writing it again replaces it with
// the binary protected form.
TEST_F(RegistryTest, PlainPasswordIsTakenThenStoredProtected)
{
    SetRawValue(SectionKey(), "AdminPassword", REG_SZ, std::string("old pw\0", 7));
    auto store = OpenStore();
    EXPECT_EQ(store->ReadProtectedString(Section, "AdminPassword", ""), "old pw");
    store->WriteProtectedString(Section, "AdminPassword", "old pw");
    EXPECT_EQ(RawValue(SectionKey(), "AdminPassword")->Type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(OpenStore()->ReadProtectedString(Section, "AdminPassword", ""), "old pw");
}

TEST_F(RegistryTest, ProtectedFormThatCannotBeTurnedBackIsAnError)
{
    // What another user's or machine's protection looks like from here: not ours to open.
    SetRawValue(SectionKey(), "AdminPassword", REG_BINARY, "not a protected blob");
    const std::string error
        = ErrorOf([&] { OpenStore()->ReadProtectedString(Section, "AdminPassword", ""); });
    // Only the start of the text is fixed by this test; the rest is printed if the check fails.
    EXPECT_TRUE(error.starts_with("Failed to get data for 'AdminPassword'")) << error;
}

// Registry calls that record how keys are opened and fail where a test says.
struct TRecorder
{
    // Filled by creates and opens alike, while Options is filled by creates only.
    std::vector<REGSAM> Access;
    std::vector<DWORD> Options;
    // Counts successful creates and opens together, to be matched against Closed.
    int Opened = 0;
    int Closed = 0;
    int CreateCalls = 0;
    int FailCreateCall = 0; // 1-based; 0 for none
    int QueryCalls = 0;
    // Counted like FailCreateCall, but over queries.
    int FailQueryCall = 0;
    bool FailSet = false;
};
// Global because the registry's function signatures leave no parameter for a context.
TRecorder Recorder;

LONG WINAPI RecordCreate(HKEY parent, LPCSTR name, DWORD reserved, LPSTR className, DWORD options,
    REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition)
{
    Recorder.Access.push_back(access);
    Recorder.Options.push_back(options);
    // The count goes up before the comparison, so the first call is 1 and a mark of 0 never
    // matches. A refused call is still counted and its access recorded, but it opens nothing.
    if (++Recorder.CreateCalls == Recorder.FailCreateCall)
        return ERROR_ACCESS_DENIED;
    const LONG rc = RegCreateKeyExA(
        parent, name, reserved, className, options, access, security, result, disposition);
    Recorder.Opened += rc == ERROR_SUCCESS;
    return rc;
}

LONG WINAPI RecordOpen(HKEY parent, LPCSTR name, DWORD options, REGSAM access, PHKEY result)
{
    Recorder.Access.push_back(access);
    const LONG rc = RegOpenKeyExA(parent, name, options, access, result);
    Recorder.Opened += rc == ERROR_SUCCESS;
    return rc;
}

// Type-and-size queries and data queries count alike, so reading one value can take two calls.
LONG WINAPI RecordQuery(
    HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    if (++Recorder.QueryCalls == Recorder.FailQueryCall)
        return ERROR_ACCESS_DENIED;
    return RegQueryValueExA(key, name, reserved, type, data, size);
}

LONG WINAPI RecordSet(
    HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    if (Recorder.FailSet)
        return ERROR_ACCESS_DENIED;
    return RegSetValueExA(key, name, reserved, type, data, size);
}

LONG WINAPI RecordClose(HKEY key)
{
    ++Recorder.Closed;
    return RegCloseKey(key);
}

// The order must follow the members of TCalls. Deleting goes straight to the system and is not
// recorded.
const TSettingsRegistry::TCalls RecordingCalls { RecordCreate, RecordOpen, RecordQuery, RecordSet,
    RecordClose, ::RegDeleteValueA };

class RegistryCallsTest : public RegistryTest
{
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        // The recorder outlives a test when several run in one process, so old counts and failure
        // marks must go.
        Recorder = {};
    }
};

// The inner block destroys the store, so its last key is closed before the counts are compared.
TEST_F(RegistryCallsTest, EveryKeyWithFullAccessNonVolatileAndClosedAgain)
{
    {
        auto store = OpenStore(RecordingCalls);
        store->WriteString(Section, "Host", "h");
        store->WriteProtectedString(Section, "AdminPassword", "p");
        store->ReadString(Section, "Host", "");
        store->ReadProtectedString(Section, "AdminPassword", "");
    }
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(Recorder.Access.empty());
    for (const REGSAM access : Recorder.Access)
        EXPECT_EQ(access, static_cast<REGSAM>(KEY_ALL_ACCESS));
    for (const DWORD options : Recorder.Options)
        EXPECT_EQ(options, static_cast<DWORD>(REG_OPTION_NON_VOLATILE));
    EXPECT_EQ(Recorder.Closed, Recorder.Opened); // the application key at the store's end
}

TEST_F(RegistryCallsTest, FailuresRaiseTheirTexts)
{
    Recorder.FailCreateCall = 2; // the section's key, after the application key
    EXPECT_EQ(ErrorOf([&] { OpenStore(RecordingCalls)->WriteString(Section, "Host", "h"); }),
        "Failed to create key Settings");
    EXPECT_FALSE(RawValue(SectionKey(), "Host"));

    // Also sets the call counts back to 0, so call numbers start again for the next store.
    Recorder = {};
    Recorder.FailSet = true;
    EXPECT_EQ(ErrorOf([&] { OpenStore(RecordingCalls)->WriteString(Section, "Host", "h"); }),
        "Failed to set data for 'Host'");
    EXPECT_EQ(ErrorOf([&] {
        OpenStore(RecordingCalls)->WriteProtectedString(Section, "AdminPassword", "p");
    }),
        "Failed to set data for 'AdminPassword'");

    Recorder = {};
    // Written through the system's calls, so the query count is still 0 when the recorded read
    // begins.
    OpenStore()->WriteString(Section, "Host", "h");
    Recorder.FailQueryCall = 2; // the data, after type and size
    EXPECT_EQ(ErrorOf([&] { OpenStore(RecordingCalls)->ReadString(Section, "Host", ""); }),
        "Failed to get data for 'Host'");
}

TEST_F(RegistryCallsTest, ApplicationKeyMissingAtStartIsReportedOnlyByAWrite)
{
    // The first create is the application key's, made while the store is constructed.
    Recorder.FailCreateCall = 1;
    auto store = OpenStore(RecordingCalls); // nothing reported here
    EXPECT_EQ(store->ReadString(Section, "Host", "default"), "default");
    // Set from the count so far, it hits the next create however many came before. After that the
    // count has passed the mark and creates succeed again.
    Recorder.FailCreateCall = Recorder.CreateCalls + 1; // and again at the write's try
    EXPECT_EQ(ErrorOf([&] { store->WriteString(Section, "Host", "h"); }),
        "Failed to create key Settings");
    // Once the registry lets it, the next write makes the key after all.
    store->WriteString(Section, "Host", "h");
    EXPECT_EQ(RawValue(SectionKey(), "Host")->Data, std::string("h\0", 2));
}

// Works on a fixed key instead of one named after the test, and deletes that whole tree before and
// after, so nothing worth keeping may be there.
TEST(UserSettingsTest, TheProgramsKeyUnderTheCurrentUser)
{
    const std::string key = "Software\\Kivo";
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    OpenUserSettings("Software\\Kivo\\")->WriteString(Section, "Host", "example.org");
    OpenUserSettings("Software\\Kivo\\")->WriteProtectedString(Section, "AdminPassword", "pw");
    EXPECT_EQ(RawValue(key + "\\Settings", "Host")->Type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(RawValue(key + "\\Settings", "AdminPassword")->Type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(
        OpenUserSettings("Software\\Kivo\\")->ReadProtectedString(Section, "AdminPassword", ""),
        "pw");
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
}

} // namespace
