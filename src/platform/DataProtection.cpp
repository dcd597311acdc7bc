// SPDX-License-Identifier: MIT
#include "platform/DataProtection.h"

#include "core/SystemError.h"

#include <windows.h>

namespace {

std::string LastErrorText()
{
    const DWORD code = GetLastError();
    const std::string description = SystemErrorDescription(static_cast<int>(code));
    return "error " + std::to_string(code) + (description.empty() ? "" : ", " + description);
}

DATA_BLOB BlobOf(const std::string& bytes)
{
    return { static_cast<DWORD>(bytes.size()),
        reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())) };
}

// A secret that goes with no host is protected without entropy, as the API's own default.
DATA_BLOB* EntropyOf(DATA_BLOB& host)
{
    return host.cbData ? &host : nullptr;
}

} // namespace

std::string TDataProtector::Protect(const TSecretRef& ref, const std::string& text)
{
    DATA_BLOB in = BlobOf(text);
    DATA_BLOB host = BlobOf(ref.Host);
    DATA_BLOB out {};
    if (!CryptProtectData(
            &in, nullptr, EntropyOf(host), nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw ESettingsError(SetDataFailedText(ref.Name) + ": the password could not be protected ("
            + LastErrorText() + ")");
    std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return result;
}

std::string TDataProtector::Unprotect(const TSecretRef& ref, const std::string& storedForm)
{
    DATA_BLOB in = BlobOf(storedForm);
    DATA_BLOB host = BlobOf(ref.Host);
    DATA_BLOB out {};
    if (!CryptUnprotectData(
            &in, nullptr, EntropyOf(host), nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw ESettingsError(GetDataFailedText(ref.Name)
            + ": the password was protected for another host, another user or on another "
              "machine, or is damaged ("
            + LastErrorText() + ")");
    std::string text(reinterpret_cast<const char*>(out.pbData), out.cbData);
    // The clear text leaves no copy behind in memory the system hands out again.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return text;
}

THeldSecret TDataProtector::Held(const TSecretRef&) noexcept
{
    // Nothing is kept outside the registry, so there is nothing to put back.
    return {};
}

void TDataProtector::Restore(const TSecretRef&, const THeldSecret&) noexcept { }

void TDataProtector::Cancel() noexcept { }
