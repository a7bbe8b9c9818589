// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Loading" the engine libraries. FFmpeg is linked, so there is nothing to load: what loading means here
// is checking, once, that the FFmpeg libraries found at run time are the ones the engine was built
// against and that every encoder, muxer and filter the program relies on is in them. The encoder, the
// decoder's users and the players all ask avLibLoaded() before their first use and call loadAVLib() when
// it is false. Thread-safe.

#include <functional>
#include <string>
#include <vector>

namespace engine {

// Runs the check (unless it has passed before) and remembers the result. `folder` is where the libraries
// would be loaded from; linked libraries need none, so it is only handed to the check. False with
// avLibLastErrMsg() saying why.
bool loadAVLib(const std::string& folder);
bool avLibLoaded();
std::string avLibLastErrMsg();

// The check loadAVLib runs: "" when all is well, else the words for what is wrong.
using AVLibCheck = std::function<std::string(const std::string& folder)>;
// Replaces the check (null = the real one) and forgets any earlier result, so that tests can drive the
// failure path. Returns nothing: tests restore with setAVLibCheck(nullptr).
void setAVLibCheck(AVLibCheck check);

// The pieces of the real check, each a pure function over what it is given.
struct LibraryVersion {
    std::string name;     // "libavcodec"
    unsigned built = 0;   // LIBAVCODEC_VERSION_INT at build time
    unsigned runtime = 0; // avcodec_version()
};
// Same major version and a run-time minor version at least the built one (newer minors only add).
std::string checkLibraryVersions(const std::vector<LibraryVersion>& libraries);

enum class ComponentKind { Encoder, Muxer, Filter };
struct Component {
    ComponentKind kind;
    std::string name;
};
using ComponentLookup = std::function<bool(const Component&)>;
// Names every missing component in one message.
std::string checkComponents(const std::vector<Component>& required, const ComponentLookup& exists);

std::vector<LibraryVersion> linkedLibraryVersions();
const std::vector<Component>& requiredComponents();
bool componentExists(const Component& component);
std::string defaultAVLibCheck(const std::string& folder);

} // namespace engine
