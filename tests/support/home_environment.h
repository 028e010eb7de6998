#pragma once
// While it lives, the folder look-ups see HOME as the given folder and XDG_DATA_HOME as its "data" subfolder, and no
// other variable; the real environment comes back when it goes.

#include "platform/folders.h"

#include <optional>
#include <string>

class HomeEnvironment
{
public:
    explicit HomeEnvironment(const std::string& home)
    {
        platform::setEnvironmentLookup([home](const std::string& variable) -> std::optional<std::string> {
            if (variable == "HOME")
                return home;
            if (variable == "XDG_DATA_HOME")
                return home + "/data";
            return std::nullopt;
        });
    }
    ~HomeEnvironment() { platform::setEnvironmentLookup(nullptr); }
    HomeEnvironment(const HomeEnvironment&) = delete;
    HomeEnvironment& operator=(const HomeEnvironment&) = delete;
};
