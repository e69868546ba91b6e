#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// Hands the detail pane's HTML templates their labels: the template engine
// reads "localize.<key>" through valueForKey and gets the label of the table
// "WebViewLocalizable", ready to be placed in HTML. Any key is answered.
class MVTemplateLocalizer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString description READ description CONSTANT)

public:
    explicit MVTemplateLocalizer(QObject* parent = nullptr);

    // A key that names a property of the localizer answers that property;
    // any other key answers its label ("_" read as blanks).
    Q_INVOKABLE QVariant valueForKey(const QString& key) const;

    QString description() const;

    // Code points outside ASCII become numeric character references (one per
    // code point), line feeds become "<br>"; everything else is copied.
    static QString htmlStringForString(const QString& text);
};
