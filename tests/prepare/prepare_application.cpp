// Linked into every test: the application object is made as the program makes it.
#include "features/mail/presentation/views/email_frame.h"

namespace {
const bool prepared = [] {
    ostrel::EmailFrame::prepareApplication();
    return true;
}();
} // namespace
