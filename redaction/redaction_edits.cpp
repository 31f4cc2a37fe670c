// The user's changes to a redaction review and their undo and redo. The
// history is linear and unbounded: every new change empties the redo stack.

#include "redaction/redaction_session.h"

// `pageIndex` is a position in the page list, not a page number. A bad index or an unknown id
// returns false and changes nothing. The flip adds no history entry here, so apply can use it for
// both undo and redo.
bool RedactionSession::toggle(int pageIndex, const QString& candidateID)
{
    if (pageIndex < 0 || pageIndex >= pages->size())
        return false;
    const QList<RedactionCandidate>& list = pages->at(pageIndex).candidates;
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].id != candidateID)
            continue;
        pages.modify([&](QList<RedactionPage>& all) {
            RedactionCandidate& c = all[pageIndex].candidates[i];
            c.adopted = !c.adopted;
        });
        return true;
    }
    return false;
}

// undo and redo move entries between the stacks without coming through here, since this would
// empty the redo stack.
void RedactionSession::record(const Edit& edit)
{
    undoStack.modify([&](QList<Edit>& stack) { stack.append(edit); });
    redoStack = QList<Edit>();
}

void RedactionSession::addManualBox(int page, const QRectF& rect)
{
    ManualRedactionBox box;
    box.page = page;
    box.rect = rect;
    manualBoxes.modify([&](QList<ManualRedactionBox>& list) { list.append(box); });
    // The history gets the same box as the list, id included, because undo finds the box by its
    // id.
    record(Add{box});
}

void RedactionSession::removeManualBox(const ManualRedactionBox& box)
{
    const QList<ManualRedactionBox>& list = manualBoxes.get();
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].id != box.id)
            continue;
        // The copy and its index are all that undo needs to put the box back where it was.
        const ManualRedactionBox removed = list[i];
        manualBoxes.modify([&](QList<ManualRedactionBox>& l) { l.removeAt(i); });
        record(Remove{removed, i});
        return;
    }
}

// Repeats an edit, or reverses it when `forward` is false, without touching either stack. The
// result is the index of the page concerned, or none when its number is not in the page list.
std::optional<int> RedactionSession::apply(const Edit& edit, bool forward)
{
    if (const auto* t = std::get_if<Toggle>(&edit)) {
        // A flip is its own inverse.
        toggle(t->pageIndex, t->candidateID);
        return t->pageIndex;
    }
    auto without = [this](const QUuid& id) {
        manualBoxes.modify([&](QList<ManualRedactionBox>& l) {
            l.removeIf([&](const ManualRedactionBox& b) { return b.id == id; });
        });
    };
    ManualRedactionBox box;
    if (const auto* a = std::get_if<Add>(&edit)) {
        box = a->box;
        if (forward)
            manualBoxes.modify([&](QList<ManualRedactionBox>& l) { l.append(box); });
        else
            without(box.id);
    } else {
        const auto& r = std::get<Remove>(edit);
        box = r.box;
        if (forward)
            without(box.id);
        else
            manualBoxes.modify([&](QList<ManualRedactionBox>& l) {
                // The old index is capped at the end of the list: a box removed from index 2 goes
                // to index 1 if only one box is left.
                l.insert(std::min<qsizetype>(r.at, l.size()), box);
            });
    }
    return pageIndexOf(box.page);
}

// No value means that there was nothing to undo or that the edit's page is not in the list.
std::optional<int> RedactionSession::undo()
{
    if (undoStack->isEmpty())
        return std::nullopt;
    Edit edit = undoStack->last();
    undoStack.modify([](QList<Edit>& stack) { stack.removeLast(); });
    const std::optional<int> page = apply(edit, false);
    redoStack.modify([&](QList<Edit>& stack) { stack.append(edit); });
    return page;
}

std::optional<int> RedactionSession::redo()
{
    if (redoStack->isEmpty())
        return std::nullopt;
    Edit edit = redoStack->last();
    redoStack.modify([](QList<Edit>& stack) { stack.removeLast(); });
    const std::optional<int> page = apply(edit, true);
    undoStack.modify([&](QList<Edit>& stack) { stack.append(edit); });
    return page;
}
