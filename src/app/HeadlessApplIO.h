#pragma once
// The application object without windows: questions are answered "no", messages,
// errors and system messages go to the log (stderr).
#include "node/Appl_IO.h"

class HeadlessApplIO : public TApplIO {
public:
    using TApplIO::TApplIO;

    bool Question(const std::string& caption, const std::string& title,
                  const std::string& explanation) override;
    void Message(const std::string& caption, const std::string& title,
                 const std::string& explanation) override;
    void Error(const std::string& caption, const std::string& title,
               const std::string& explanation) override;
    bool Dialog(EditFrame& frame) override;
    void FatalMessage(const std::string& text) override;

protected:
    void ShowSystemMessages() override;
};
