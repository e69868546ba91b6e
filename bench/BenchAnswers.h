#pragma once

#include <QByteArray>

// A GetMyeBayBuying answer of 5,000 listings: 1,000 each in the watch,
// bid, best-offer, won (as order transactions) and lost lists, all ending
// 2026-12-21 18:00 UTC. Made once.
const QByteArray& benchGetMyeBayBuyingAnswer();
