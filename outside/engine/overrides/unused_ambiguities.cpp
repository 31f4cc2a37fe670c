// Every time a Tesseract model is loaded, Tesseract parses a built-in table
// of "universal ambiguities" (pairs of strings its older, character-by-
// character recogniser tends to confuse) and adds their strings to the
// model's character set. That took two thirds of a model's load time and
// about 8 MB of every loaded model. The engine's models read with the LSTM
// recogniser only (OEM_LSTM_ONLY), which never consults that table: its
// words come from the network's own character set, and the dictionary steps
// that use the table belong to the older recogniser.
//
// The engine therefore defines UnicharAmbigs::LoadUniversal() itself, as
// doing nothing. The program's own definition of a function comes before a
// shared library's, so Tesseract's call during a model load arrives here.
// The language's own ambiguity file is loaded as before. A call from
// anywhere but libtesseract's model loading goes to Tesseract's own
// function.

#include "library_caller.h"

namespace tesseract {

class UNICHARSET;

// Declares only the one member function the engine defines, with the
// signature Tesseract calls.
class UnicharAmbigs {
public:
    void LoadUniversal(const UNICHARSET& encoderSet, UNICHARSET* unicharset);
};

void UnicharAmbigs::LoadUniversal(const UNICHARSET& encoderSet, UNICHARSET* unicharset)
{
    if (Overrides::fromServedLibrary(__builtin_return_address(0)))
        return;
    using Load = void (*)(UnicharAmbigs*, const UNICHARSET&, UNICHARSET*);
    static const Load library = Overrides::libraryDefinition<Load>("_ZN9tesseract13UnicharAmbigs13LoadUniversalERKNS_10UNICHARSETEPS1_");
    if (library)
        library(this, encoderSet, unicharset);
}

} // namespace tesseract
