#pragma once
// The help window: the pages of data/help/, opened at the place of a help context.
#include <QDialog>
#include <QUrl>

class QTextBrowser;

class HelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);
    void ShowTopic(int topic);
    QUrl Source() const;
    QTextBrowser& Browser() { return *browser_; }

    // The page and anchor of a context: 10 the index, 200 the introduction, the rest the
    // manual.
    static QUrl UrlOfTopic(int topic);
    static QString HelpDirectory();

private:
    QTextBrowser* browser_;
};
