#include "dialogs/Question.h"

#include <algorithm>
#include <vector>

#include <QDialog>
#include <QPointer>

#include "dialogs/QuitRequest.h"

namespace tessal {
namespace qt {

namespace {

struct OpenQuestion {
    QPointer<QDialog> dialog;
    QPointer<QObject> scope;
    bool scoped = false;
    bool answered = false;
    bool ended = false;
};

// GUI thread only. Never destroyed: a quit may end questions while the process ends.
std::vector<OpenQuestion*>& openQuestions()
{
    static auto* const open = new std::vector<OpenQuestion*>;
    return *open;
}

std::vector<QPointer<QObject>>& endedScopes()
{
    static auto* const ended = new std::vector<QPointer<QObject>>;
    return *ended;
}

bool holds(const QObject* outer, const QObject* inner)
{
    for (const QObject* o = inner; o != nullptr; o = o->parent())
        if (o == outer)
            return true;
    return false;
}

} // namespace

bool questionsEnded(const QObject* scope)
{
    if (quitRequested())
        return true;
    if (scope == nullptr)
        return false;
    const std::vector<QPointer<QObject>>& ended = endedScopes();
    return std::any_of(ended.begin(), ended.end(), [scope](const QPointer<QObject>& e) { return holds(e, scope); });
}

void endOpenQuestions(QObject* scope)
{
    if (scope != nullptr) {
        std::vector<QPointer<QObject>>& ended = endedScopes();
        ended.erase(std::remove_if(ended.begin(), ended.end(), [](const QPointer<QObject>& e) { return e.isNull(); }),
                    ended.end());
        ended.emplace_back(scope);
    }
    // A copy: hiding sends events, and what they run may ask a question.
    const std::vector<OpenQuestion*> open = openQuestions();
    for (OpenQuestion* question : open) {
        if (question->answered || (scope != nullptr && !(question->scoped && holds(scope, question->scope))))
            continue;
        question->ended = true;
        // Hiding leaves the dialog's loop without an answer.
        if (question->dialog)
            question->dialog->hide();
    }
}

QuestionEnd runQuestion(QDialog& dialog, QObject* scope, Qt::WindowModality modality)
{
    if (questionsEnded(scope))
        return QuestionEnd::Ended;
    dialog.setWindowModality(modality);
    // exec() gives the dialog's result, which is 0 both for a first answer
    // and for a loop ended from outside: only done() (a button, Escape, the
    // window's close) tells that the user answered.
    OpenQuestion question;
    question.dialog = &dialog;
    question.scope = scope;
    question.scoped = scope != nullptr;
    std::vector<OpenQuestion*>& open = openQuestions();
    open.push_back(&question);
    struct Unlist {
        std::vector<OpenQuestion*>& open;
        OpenQuestion* question;
        ~Unlist() { open.erase(std::find(open.begin(), open.end(), question)); }
    } unlist{open, &question};
    const QMetaObject::Connection finished = QObject::connect(&dialog, &QDialog::finished, &dialog, [&question]() {
        if (!question.ended)
            question.answered = true;
    });
    dialog.exec();
    if (!question.dialog)
        return QuestionEnd::Gone;
    QObject::disconnect(finished);
    if (question.answered)
        return QuestionEnd::Answered;
    dialog.hide();
    return question.ended ? QuestionEnd::Ended : QuestionEnd::Left;
}

int execQuestion(QDialog& dialog, int refusal, QObject* scope)
{
    return runQuestion(dialog, scope) == QuestionEnd::Answered ? dialog.result() : refusal;
}

} // namespace qt
} // namespace tessal
