#pragma once

#include <QMainWindow>

// The main window. Its content stands in until the source list and the item
// list are built.
class RZMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit RZMainWindow(QWidget* parent = nullptr);
};

// Installs the credentials file and/or the key the command line names;
// answers the exit status (0: done) and prints what it did.
int quorvaneSetCredentials(const QString& credentialsFile, const QString& keyFile);

// Runs the application: shows the main window and returns when the last
// window was closed.
int quorvaneMain(int argc, char** argv);
