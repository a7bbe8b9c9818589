// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/* The download tool's one entry point, shared by the tool library and the program that loads it.
   Texts are NUL-terminated UTF-8. The result text is owned by the library and stays valid until
   the next call or until the library is released. Called on the program's user-interface thread,
   with its QApplication running; the call returns when the tool's window closes. */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef bool (*RunDownloaderFn)(const char* productName, const char* productVersion, const char* makerName,
                                const char* homePage, const char* supportPage, const char* supportAddress,
                                const char* guidePage, const char* homePageWithSlash, const char* shopPage,
                                const char* reserved, const char* skinFolderName, const char* logoFileName,
                                const char* downloadFolder, bool reserved14, bool reserved15,
                                uint16_t* windowLeft, uint16_t* windowTop, uint8_t* languageIndex,
                                /* In: fill the link box from the clipboard's HTTP(S) links. */
                                bool* pasteClipboardLinks, bool* reserved20, const char** resultNames);

#ifdef __cplusplus
}
#endif
