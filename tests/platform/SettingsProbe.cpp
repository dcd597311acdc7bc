// SPDX-License-Identifier: MIT
// Reads or writes one value through the settings store, so that tests and demonstrations can
// see what a later run of the program would see.
//   kivo-settings-probe read|read-protected SECTION NAME
//   kivo-settings-probe write|write-protected SECTION NAME TEXT
//   kivo-settings-probe read-login            the host, a newline, then its password
//   kivo-settings-probe write-login HOST PASSWORD
// A value read goes to stdout as its bytes; an error goes to stderr and the exit code is 1.
#include "core/SettingNames.h"
#include "core/SettingsStore.h"
#include "platform/UserSettings.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    const std::string operation = argc > 1 ? argv[1] : "";
    const bool writing = operation == "write" || operation == "write-protected";
    const bool reading = operation == "read" || operation == "read-protected";
    if (!(writing && argc == 5) && !(reading && argc == 4)
        && !(operation == "read-login" && argc == 2)
        && !(operation == "write-login" && argc == 4)) {
        std::fprintf(stderr,
            "usage: %s read|read-protected SECTION NAME\n"
            "       %s write|write-protected SECTION NAME TEXT\n"
            "       %s read-login\n"
            "       %s write-login HOST PASSWORD\n",
            argv[0], argv[0], argv[0], argv[0]);
        return 2;
    }
    const std::string section = argc > 2 ? argv[2] : "";
    const std::string name = argc > 3 ? argv[3] : "";
    try {
        const auto storeOpened = OpenUserSettings(SettingsApplicationKey);
        TSettingsStore& store = *storeOpened;
        if (operation == "read-login") {
            const std::string host = store.ReadLoginHost();
            const std::string text = host + "\n" + store.ReadLoginPassword(host);
            std::fwrite(text.data(), 1, text.size(), stdout);
        } else if (operation == "write-login") {
            if (const auto unremembered = store.WriteLogin(argv[2], argv[3]))
                std::fprintf(stderr, "The password is not remembered: %s\n", unremembered->c_str());
        } else if (operation == "write")
            store.WriteString(section, name, argv[4]);
        else if (operation == "write-protected")
            store.WriteProtectedString(section, name, argv[4]);
        else {
            const std::string text = operation == "read"
                ? store.ReadString(section, name, "")
                : store.ReadProtectedString(section, name, "");
            std::fwrite(text.data(), 1, text.size(), stdout);
        }
    } catch (const ESettingsError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
