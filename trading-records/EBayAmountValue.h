#pragma once

#include <xml-services/MVGeneratedObject.h>

// The two reads every amount answers, of either service's amount record: some
// Trading amount fields hold a Shopping amount (the selling status's current
// price and minimum bid, the shipping details' default cost).
struct EBayAmountValue
{
    bool present = false; // a record is there
    double contents = 0;
    QString currencyID;

    static EBayAmountValue of(const MVGeneratedObjectPtr& amount)
    {
        EBayAmountValue v;
        if (!amount)
            return v;
        v.present = true;
        v.contents = amount->valueForKey(QStringLiteral("contents")).toDouble();
        v.currencyID = amount->valueForKey(QStringLiteral("currencyID")).toString();
        return v;
    }
};
