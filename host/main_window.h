#pragma once

#include <QMainWindow>

#include <functional>

namespace ostrel {

// The one main window. Closing it hides it: the program keeps running, watching for new mail,
// and the tray brings the window back. Where the desktop has no tray nothing could bring it
// back, so closing quits instead, once a message being written was given up. Hidden, it lets the web engine of HTML mail go; the message
// being read is shown again when the window comes back.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    using TrayAvailable = std::function<bool()>;

    explicit MainWindow(TrayAvailable trayAvailable = {}, QWidget *parent = nullptr);

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    TrayAvailable m_trayAvailable;
    bool m_asking = false;
    bool m_leaving = false; // what was being written was given up
};

} // namespace ostrel
