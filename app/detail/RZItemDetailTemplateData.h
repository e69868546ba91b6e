#pragma once

#include <QString>
#include <functional>

class RZItemDetailViewController;

// Fills a detail page template ("[[" "]]" fields, "[[#x]]" conditions and
// loops, "[[&x]]" unescaped) for the pane. Only five names are looked up
// from the pane: "item" (the shown item's properties and display texts),
// "localize" ("localize.Some_Label": the label of the "WebViewLocalizable"
// table, already made safe for HTML, so templates place it with "[[&"),
// "getAllBiddersResponse", "humanReadableBuyItNowPriceWithCurrencyString"
// and "detailsFailureMessage" (why the item's details did not come).
// Fields are HTML-escaped unless the template asks otherwise (only the
// listing's description and our labels are placed raw). Main thread only.
//
// A template that does not parse gives a short error page (its message
// escaped).
QString RZRenderItemDetailTemplate(const QString& templateText, const RZItemDetailViewController& pane);
