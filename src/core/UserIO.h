#pragma once
// Every dialog of the model goes through the user I/O object: questions, messages,
// errors, edit frames and the two newest system messages. The window renders them;
// headless mode answers questions with "no" and writes the rest to the log.
#include <array>
#include <functional>
#include <string>
#include <vector>

// A form shown in a dialog: named text fields plus the check that runs on OK.
class EditFrame {
public:
    virtual ~EditFrame() = default;
    virtual std::string Caption() const = 0;
    // Runs when the user presses OK; false keeps the dialog open (the check has already
    // reported its error through the user I/O object).
    virtual bool Accept() = 0;
};

struct SystemMessage {
    std::string time, title, line2, line3;
};

class tUserIO {
public:
    virtual ~tUserIO() = default;

    virtual bool Question(const std::string& caption, const std::string& title,
                          const std::string& explanation) = 0;
    virtual void Message(const std::string& caption, const std::string& title,
                         const std::string& explanation) = 0;
    virtual void Error(const std::string& caption, const std::string& title,
                       const std::string& explanation) = 0;
    // Shows the frame modally; true when it closed with OK (after a successful Accept).
    virtual bool Dialog(EditFrame& frame) = 0;
    // Opens the help page of a topic; nothing without a window.
    virtual void ShowHelp(int /*topic*/) {}
    // Opens the upgrade wizard for the newest release; nothing without a window.
    virtual void StartUpgrade() {}
    // The plain message of a fatal error; the program ends right after it.
    virtual void FatalMessage(const std::string& text) = 0;
    // The "StatusBar" process: refreshes the status bar; without a window there is none,
    // and the run reports no work.
    virtual void UpdateStatusBar();

    // Keeps the message as the newer of the two (stamped "hh:mm").
    virtual void AddSystemMessage(const std::string& title, const std::string& line2,
                                  const std::string& line3);
    const SystemMessage& OlderMessage() const { return messages_[0]; }
    const SystemMessage& NewerMessage() const { return messages_[1]; }

protected:
    virtual void ShowSystemMessages() {}

private:
    std::array<SystemMessage, 2> messages_{};
    int messageCount_ = 0;
};

// The program's one user I/O object; none before start-up has set it.
extern tUserIO* UserIO;

class ButtonBar;
// The "?" button (id 40) that opens the help page of a topic.
void AddHelpButton(ButtonBar& bar, int topic);

// Shows text through the user I/O object, logs detail (the path or port at fault), runs
// the fatal clean-up and ends the program at once with exit code 1: a service manager must
// not take it for a clean stop.
[[noreturn]] void FatalError(const std::string& text, const std::string& detail);
// What must not outlive a fatal end (the control socket file); set by the program.
extern std::function<void()> FatalCleanup;
