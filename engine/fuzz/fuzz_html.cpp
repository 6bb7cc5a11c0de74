// libFuzzer target for the HTML filter alone: any bytes taken as a message's HTML, with images
// blocked and shown, and the text taken at import. Built and run by scripts/fuzz (target html).
#include "engine/mail/mail_json.h"
#include "engine/mail/remote_images.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace ostrel::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string html(reinterpret_cast<const char *>(data), size);
    const RemoteImageResult blocked = processRemoteImages(html, false);
    const RemoteImageResult shown = processRemoteImages(html, true);
    if (shown.remoteImages != blocked.remoteImages)
        __builtin_trap(); // the count must not depend on whether images are shown
    if (processRemoteImages(blocked.html, false).remoteImages != 0)
        __builtin_trap(); // what was cleaned must stay clean
    (void)MailJson::htmlToText(html);
    return 0;
}
