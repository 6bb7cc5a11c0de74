/*
 * Stands in for the window control in tests, writing each call as text into a list and keeping the
 * launch-at-login setting in memory. The refuse flags make a command throw WindowControlError, so
 * tests can follow both outcomes.
 */
#pragma once

#include "core/platform/window_control.h"

#include <QStringList>

namespace ostrel::test {

// Records every call in `calls`; a refusal set beforehand makes the matching call throw.
class FakeWindowControl : public WindowControl
{
public:
    QStringList *calls = nullptr; // shared with other recorders to check the order
    QStringList own;
    // Without a value, the setting is unknown, which hides the menu entry.
    std::optional<bool> launchAtLogin = false;
    bool refuseShow = false;
    bool refuseQuit = false;
    bool refuseLaunchAtLogin = false;

    FakeWindowControl() : calls(&own) {}

    void show() override
    {
        // Recorded before the refusal, so a refused call is still listed.
        calls->append(QStringLiteral("show"));
        if (refuseShow)
            throw WindowControlError(QStringLiteral("failed"), QStringLiteral("janela perdida"));
    }
    void quit() override
    {
        calls->append(QStringLiteral("quit"));
        if (refuseQuit)
            throw WindowControlError(QStringLiteral("failed"), QStringLiteral("não deu"));
    }
    std::optional<bool> getLaunchAtLogin() override
    {
        calls->append(QStringLiteral("getLaunchAtLogin"));
        return launchAtLogin;
    }
    bool setLaunchAtLogin(bool enabled) override
    {
        calls->append(QStringLiteral("setLaunchAtLogin %1").arg(enabled));
        // Thrown before the assignment below, so a refused change leaves the stored setting as it
        // was.
        if (refuseLaunchAtLogin)
            throw WindowControlError(QStringLiteral("failed"), QStringLiteral("o sistema recusou"));
        launchAtLogin = enabled;
        return enabled;
    }
};

} // namespace ostrel::test
