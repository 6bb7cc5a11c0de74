#pragma once

#include <QCoroTask>

class QWidget;

namespace ostrel {

// Asks whether to drop the message being written: "Descartar" answers true; "Continuar
// escrevendo", Escape or the dialog going away with its window answer false.
class DiscardDialog
{
public:
    static inline const char *objectName = "discard-dialog";

    static QCoro::Task<bool> ask(QWidget *parent);
};

} // namespace ostrel
