#pragma once

#include <QMainWindow>
#include <memory>

class RZItemListController;
class RZMainWindowNotice;
class RZSplitView;
class RZSplitViewController;

// The main window: source list, item list and detail pane side by side in
// the priority split view. The source list's and the detail pane's views
// are put in by their controllers (placeholders until then).
class RZMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit RZMainWindow(QWidget* parent = nullptr);
    ~RZMainWindow() override;

    RZSplitView* splitView() const { return m_splitView; }
    RZSplitViewController* splitViewController() const { return m_splitController.get(); }
    RZItemListController* itemListController() const { return m_itemList; }
    // The bar above the panes that says why nothing comes (no keys, offline,
    // nobody signed in).
    RZMainWindowNotice* notice() const { return m_notice; }
    // Replaces the placeholder of pane 0 (the source list) or pane 2 (the
    // detail pane); the window takes the view.
    void setSourceListView(QWidget* view);
    void setDetailView(QWidget* view);
    // "Try the Demo…": starts the program again with --demo and closes this window.
    // The last menu, after the main menu's own.
    void addHelpMenu();
    void tryTheDemo();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<RZSplitViewController> m_splitController;
    RZMainWindowNotice* m_notice = nullptr;
    RZSplitView* m_splitView = nullptr;
    RZItemListController* m_itemList = nullptr;
};

// Installs the credentials file and/or the key the command line names;
// answers the exit status (0: done) and prints what it did.
int quorvaneSetCredentials(const QString& credentialsFile, const QString& keyFile);

// Runs the application: shows the main window and returns when the last
// window was closed.
int quorvaneMain(int argc, char** argv);
