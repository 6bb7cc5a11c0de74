#pragma once

#include "features/desktop/domain/desktop_shell.h"

namespace ostrel {

class LinuxDesktopShell : public DesktopShell
{
public:
    QCoro::Task<void> init() override;
};

} // namespace ostrel
