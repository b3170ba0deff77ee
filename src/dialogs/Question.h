#pragma once
// Every question of the program runs here: its own boxes and dialogs, and the
// page's script dialogs. Only a button the user pressed answers (Escape and
// the window's close included); a question ended any other way is a refusal,
// and one asked after its end is not shown at all.

#include <QObject>

class QDialog;

namespace tessal {
namespace qt {

enum class QuestionEnd {
    Answered, // a button, Escape or the window's close
    Ended, // endOpenQuestions (a quit, the end of its window), or asked after it
    Left, // its loop left from outside: hidden, exit()
    Gone, // the dialog was destroyed while it ran: nothing of it may be touched
};

// Runs dialog with the given modality: window-modal holds only its parent
// window, so that the tray and the program's other windows stay usable. A
// question with a scope (its window, or an object the window holds) ends
// with that scope; without one only a quit ends it.
QuestionEnd runQuestion(QDialog& dialog, QObject* scope = nullptr, Qt::WindowModality modality = Qt::ApplicationModal);

// The answer of the button the user pressed, or refusal.
int execQuestion(QDialog& dialog, int refusal, QObject* scope = nullptr);

// Ends every open question of scope, and of what scope holds, as a refusal,
// and refuses those asked there later. Without a scope, every open question
// of the program: the quit's, whose request refuses the later ones.
void endOpenQuestions(QObject* scope = nullptr);

// Whether questions of scope are refused: its end or an outer one was
// called, or a quit was asked for.
bool questionsEnded(const QObject* scope);

} // namespace qt
} // namespace tessal
