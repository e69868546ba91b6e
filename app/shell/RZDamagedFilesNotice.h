#pragma once

#include <platform/DamagedFiles.h>

#include <QList>
#include <QObject>
#include <QString>

// Tells the user, in an alert over the main window, of settings and data
// files that could not be read and were set aside: which file, the name it
// was kept under, and that the program started without it. Each file once;
// files set aside while the program runs are told as they come. Main thread.
class RZDamagedFilesNotice : public QObject
{
    Q_OBJECT
public:
    explicit RZDamagedFilesNotice(QObject* parent = nullptr);

    // Tells of the files set aside so far, from the event loop (after the
    // window is up); calls before that come together in one alert.
    void tellSoon();

    static QString titleForFiles(const QList<qv::DamagedFile>& files);
    static QString messageForFiles(const QList<qv::DamagedFile>& files);

private:
    void tell();

    bool m_pending = false;
};
