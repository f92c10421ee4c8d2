// NetworkFormat: the formats a network is read in, and how a file's format is
// recognised: from its first significant token, the extension only breaking
// ties (a file whose beginning tells nothing), UAI when neither tells; and
// which format not read here a file that fits none of them is in.
#pragma once

#include <string_view>

#include "Choices.h"

// Every format read, in the order messages list them.
constexpr NetworkFormat formatsRead[] = {NetworkFormat::uai,    NetworkFormat::bif, NetworkFormat::net,
                                         NetworkFormat::xmlbif, NetworkFormat::dsl, NetworkFormat::xdsl};

// The format's name as -informat spells it ("bif"), or "recognise".
const char* formatName(NetworkFormat format);

// The format of the network at `path` whose text begins with `start` (as much
// of it as is at hand: a comment longer than that leaves only the extension).
NetworkFormat recogniseFormat(std::string_view start, std::string_view path);

// Whether neither the content nor the extension tells a format read here, so
// that recogniseFormat falls back on UAI: the file may be in none of them.
bool tellsNoFormat(std::string_view start, std::string_view path);

// The format not read here that such a file is recognisably in, for the
// message that refuses it ("a Netica network", "an O3PRM model"), or nullptr.
const char* unreadFormatOf(std::string_view start, std::string_view path);
