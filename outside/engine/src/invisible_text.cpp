/*
 * Token filters drop the operators that show text while render mode 3 is set, one filter to a
 * content stream, each with its own mode and stack. removeInvisibleText attaches one to the page,
 * then filterForms descends through the resources and does the same for forms not yet in `done`,
 * nested ones included. The tokens pass through handleToken only when qpdf later reads the stream
 * out, ending with handleEOF.
 */
#include "invisible_text.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <vector>

namespace {

// Buffers the tokens of one operation (operands and the white space before
// them) and writes them unless the operator shows text in render mode 3.
class InvisibleTextFilter : public QPDFObjectHandle::TokenFilter {
public:
    void handleToken(QPDFTokenizer::Token const& token) override
    {
        pending_.push_back(token);
        // Operands come before their operator, so nothing can be kept or dropped until a word
        // arrives.
        if (token.getType() != QPDFTokenizer::tt_word)
            return;
        const std::string op = token.getValue();
        if (op == "q") {
            // The render mode belongs to the graphics state, which q saves and Q restores.
            stack_.push_back(mode_);
        } else if (op == "Q") {
            if (!stack_.empty()) {
                mode_ = stack_.back();
                stack_.pop_back();
            }
        } else if (op == "Tr") {
            mode_ = lastNumber();
        } else if (mode_ == 3 && (op == "Tj" || op == "TJ")) {
            pending_.clear();
            return;
        } else if (mode_ == 3 && op == "'") {
            // This operator also moves to the next line; T* keeps that move, so later text stays
            // in place.
            pending_.clear();
            write(" T*\n");
            return;
        } else if (mode_ == 3 && op == "\"") {
            // aw ac string " → aw Tw ac Tc T*
            std::vector<std::string> numbers;
            // The two spacings outlast the string: 2 1 (abc) " becomes 2 Tw 1 Tc T*.
            for (const auto& t : pending_)
                if (t.getType() == QPDFTokenizer::tt_integer || t.getType() == QPDFTokenizer::tt_real)
                    numbers.push_back(t.getValue());
            pending_.clear();
            if (numbers.size() >= 2)
                write(" " + numbers[0] + " Tw " + numbers[1] + " Tc T*\n");
            else
                write(" T*\n");
            return;
        }
        flush();
    }

    // White space after the last operator is still pending here.
    void handleEOF() override { flush(); }

private:
    int lastNumber() const
    {
        // Searched backwards for the operand nearest the operator: 3 Tr gives 3.
        for (auto it = pending_.rbegin(); it != pending_.rend(); ++it)
            if (it->getType() == QPDFTokenizer::tt_integer || it->getType() == QPDFTokenizer::tt_real)
                return int(std::stod(it->getValue()));
        return 0;
    }
    void flush()
    {
        for (const auto& t : pending_)
            writeToken(t);
        pending_.clear();
    }

    std::vector<QPDFTokenizer::Token> pending_;
    std::vector<int> stack_;
    int mode_ = 0;
};

void filterForms(QPDFPageObjectHelper holder, std::set<QPDFObjGen>& done)
{
    QPDFObjectHandle resources = holder.getAttribute("/Resources", false);
    if (!resources.isDictionary())
        return;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary())
        return;
    for (const std::string& key : xobjects.getKeys()) {
        QPDFObjectHandle x = xobjects.getKey(key);
        if (!x.isStream() || !x.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
            continue;
        if (x.isIndirect()) {
            if (done.count(x.getObjGen()))
                continue;
            // Marked before descending, so a form that reaches itself ends the recursion, and a
            // shared form gets one filter.
            done.insert(x.getObjGen());
        }
        QPDFPageObjectHelper form(x);
        form.addContentTokenFilter(std::make_shared<InvisibleTextFilter>());
        filterForms(form, done);
    }
}

} // namespace

void removeInvisibleText(QPDFPageObjectHelper page, std::set<QPDFObjGen>& done)
{
    page.addContentTokenFilter(std::make_shared<InvisibleTextFilter>());
    filterForms(page, done);
}
