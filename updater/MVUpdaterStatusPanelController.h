#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress panel of the download and install steps: a title, a status
// text, a progress bar and one button. A maximum of 0 shows a busy bar.
// Main thread.
class MVUpdaterStatusPanelController : public QDialog
{
    Q_OBJECT
public:
    explicit MVUpdaterStatusPanelController(QWidget* parent = nullptr);

    static MVUpdaterStatusPanelController* updateStatusController()
    {
        return new MVUpdaterStatusPanelController;
    }

    void beginActionWithTitle(const QString& title, double maxProgressValue, const QString& statusText);
    // The button runs action when pressed; a default button answers Return.
    void setButtonTitle(const QString& title, std::function<void()> action, bool isDefault);
    void setButtonEnabled(bool enabled);

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QString statusText() const { return m_statusText; }
    void setStatusText(const QString& text);
    QString buttonTitle() const { return m_buttonTitle; }
    double progressValue() const { return m_progressValue; }
    void setProgressValue(double value);
    double maxProgressValue() const { return m_maxProgressValue; }
    void setMaxProgressValue(double value);

    QPushButton* actionButton() const { return m_actionButton; }
    QProgressBar* progressBar() const { return m_progressBar; }

signals:
    void statusTextChanged(const QString& text);

private:
    void updateBar();

    QString m_title, m_statusText, m_buttonTitle;
    double m_progressValue = 0, m_maxProgressValue = 0;
    std::function<void()> m_action;
    QLabel* m_titleLabel;
    QLabel* m_statusLabel;
    QProgressBar* m_progressBar;
    QPushButton* m_actionButton;
};
