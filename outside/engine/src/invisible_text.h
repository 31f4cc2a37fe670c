#pragma once
// Takes invisible text (render mode 3: an earlier OCR layer) out of a page's
// content and out of the form XObjects it draws, leaving every visible mark
// as it was. The change is applied when the PDF is written.

#include <qpdf/QPDFPageObjectHelper.hh>

#include <set>

// `done` collects the form XObjects already filtered (shared between pages).
void removeInvisibleText(QPDFPageObjectHelper page, std::set<QPDFObjGen>& done);
