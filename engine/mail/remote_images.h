#pragma once

#include <string>
#include <string_view>

namespace ostrel::engine {

struct RemoteImageResult
{
    std::string html;
    int remoteImages = 0;
};

// Counts the remote images of a message's HTML and, unless `keep`, removes them. Remote means
// http, https, protocol-relative or any other scheme that reaches the network; data: and cid:
// stay. Looked at: img/picture/input src and srcset, background and poster attributes, SVG
// image references, and every CSS url(), image() and @import in style attributes and style
// elements. An element counts once however many of its attributes point outside; each remote
// reference inside CSS counts once.
//
// Whatever `keep` says, the result never carries what a message view must not load at all:
// scripts, frames, objects, embeds, <link>, <base>, <meta http-equiv>, media sources, ping and
// attributionsrc attributes and on… event handlers. The HTML is parsed with gumbo and written
// back out; a fragment stays a fragment. Never throws and never crashes, whatever the input;
// markup nested too deep to parse in reasonable time comes back as its bare text.
[[nodiscard]] RemoteImageResult processRemoteImages(std::string_view html, bool keep);

} // namespace ostrel::engine
