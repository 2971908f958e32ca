// Records the message boxes a test makes the program show, pressing OK on each as it opens.
//
//   BoxRecorder recorder;
//   ShowMessage("TEST.WAV saved.");        // recorder.Texts() == { "TEST.WAV saved." }
//
// A test that must see something while a box is open passes a note, run as each box opens:
//
//   std::vector<bool> mainShown;
//   BoxRecorder recorder([&](const MessageBoxInfo&) { mainShown.push_back(MainForm->Visible()); });
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/MessageBox.h"

// While it lives, it is the program's one message-box observer.
class BoxRecorder {
public:
    using Note = std::function<void(const MessageBoxInfo& box)>;

    explicit BoxRecorder(Note note = {}) : m_note(std::move(note))
    {
        SetMessageBoxObserver([this](const MessageBoxInfo& box, bool& pressOk) {
            Boxes.push_back(box);
            if (m_note)
                m_note(box);
            pressOk = true;
        });
    }
    ~BoxRecorder() { SetMessageBoxObserver(nullptr); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    // The texts of the boxes seen, in order.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const MessageBoxInfo& box : Boxes)
            texts.push_back(box.Text);
        return texts;
    }

    std::vector<MessageBoxInfo> Boxes;

private:
    Note m_note;
};
