#pragma once

#include <QUrl>
#include <functional>

// Opens web addresses in the user's browser (the desktop's default handler),
// never inside the program. Only http and https addresses are handed on;
// others are logged and dropped. Tests install an opener that records.
using RZBrowserOpener = std::function<void(const QUrl&)>;

void RZOpenInBrowser(const QUrl& url);
// Answers the previous opener; none: the desktop's handler.
RZBrowserOpener RZSetBrowserOpener(RZBrowserOpener opener);
