// The engine's 8-bit matrix routine: the weight layout it builds is the one
// Tesseract's own AVX2 routine reads, its results are bit for bit the
// library's (on every size of output set and at the extremes of the value
// range), and once installed it is the routine Tesseract uses.

#include "common/test_env.h"

// Part of the engine program, compiled into this test directly, with
// Tesseract linked (see the engine's build file).
#include "outside/engine/src/int_matrix_kernel.cpp"

#include <QTest>

#include <tesseract/baseapi.h>

#include <random>

namespace {

struct Case {
    int numOut;
    int numIn;
    std::vector<int8_t> rows;   // numOut rows of numIn weights and a bias
    std::vector<int8_t> inputs; // padded for the routines' register reads
    std::vector<float> scales;
};

Case randomCase(int numOut, int numIn, std::mt19937& random)
{
    std::uniform_int_distribution<int> byte(-127, 127);
    std::uniform_real_distribution<float> scale(-0.02f, 0.02f);
    Case c { numOut, numIn, {}, {}, {} };
    c.rows.resize(size_t(numOut) * size_t(numIn + 1));
    for (auto& w : c.rows)
        w = int8_t(byte(random));
    c.inputs.assign(size_t((numIn + 31) / 32 * 32), 0);
    for (int i = 0; i < numIn; ++i)
        c.inputs[size_t(i)] = int8_t(byte(random));
    c.scales.resize(size_t((numOut + 7) / 8 * 8));
    for (auto& s : c.scales)
        s = scale(random);
    return c;
}

std::vector<float> run(IntMatrixKernel::Multiply routine, const Case& c)
{
    const std::vector<int8_t> shaped = IntMatrixKernel::shape(c.rows, c.numOut, c.numIn);
    std::vector<float> out(c.scales.size(), -1.0f);
    routine(c.numOut, c.numIn + 1, shaped.data(), c.scales.data(), c.inputs.data(), out.data());
    out.resize(size_t(c.numOut));
    return out;
}

// Row by row, as the layout means it: (sum + bias * 127) * scale.
std::vector<float> plainProduct(const Case& c)
{
    std::vector<float> out(size_t(c.numOut));
    for (int o = 0; o < c.numOut; ++o) {
        const int8_t* row = c.rows.data() + size_t(o) * size_t(c.numIn + 1);
        int sum = 0;
        for (int i = 0; i < c.numIn; ++i)
            sum += row[i] * c.inputs[size_t(i)];
        out[size_t(o)] = float(sum + row[c.numIn] * 127) * c.scales[size_t(o)];
    }
    return out;
}

// Output counts that end in every kind of set (64, 32, 16, 8 and a partial
// 8) and input counts that are and are not multiples of a group or register.
const int kSizes[][2] = { { 1, 1 }, { 3, 5 }, { 8, 32 }, { 24, 33 }, { 64, 64 }, { 120, 161 },
                          { 127, 95 }, { 384, 577 }, { 1536, 577 } };

} // namespace

class IntMatrixKernelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Loads the library, as in the engine.
        QVERIFY(tesseract::TessBaseAPI::Version());
    }

    void layoutIsTheLibrarys()
    {
        IntMatrixKernel::Layout layout;
        const IntMatrixKernel::Multiply library = IntMatrixKernel::libraryRoutine(&layout);
        if (!library)
            QSKIP("the library offers no AVX2 routine here");
        QCOMPARE(layout.outputsPerRegister, IntMatrixKernel::Layout{}.outputsPerRegister);
        QCOMPARE(layout.inputsPerGroup, IntMatrixKernel::Layout{}.inputsPerGroup);
        std::mt19937 random(1);
        for (const auto& size : kSizes) {
            const Case c = randomCase(size[0], size[1], random);
            QCOMPARE(run(library, c), plainProduct(c));
        }
    }

    void sameResultsAsTheLibrary()
    {
        const IntMatrixKernel::Multiply library = IntMatrixKernel::libraryRoutine();
        const IntMatrixKernel::Multiply ours = IntMatrixKernel::engineRoutine();
        if (!library || !ours)
            QSKIP("no AVX-512 VNNI on this processor, or no AVX2 routine in the library");
        std::mt19937 random(2);
        for (const auto& size : kSizes) {
            const Case c = randomCase(size[0], size[1], random);
            const std::vector<float> expected = run(library, c);
            const std::vector<float> got = run(ours, c);
            QVERIFY2(std::memcmp(expected.data(), got.data(), expected.size() * sizeof(float)) == 0,
                     qPrintable(QStringLiteral("%1 x %2").arg(size[0]).arg(size[1])));
        }
        // The extremes: the largest sums of either sign, and inputs of both
        // signs against weights of both signs.
        for (const int8_t input : { int8_t(127), int8_t(-127) })
            for (const int8_t weight : { int8_t(127), int8_t(-127) }) {
                Case c = randomCase(72, 576, random);
                std::fill(c.rows.begin(), c.rows.end(), weight);
                std::fill(c.inputs.begin(), c.inputs.begin() + 576, input);
                QCOMPARE(run(ours, c), run(library, c));
                QCOMPARE(run(ours, c), plainProduct(c));
            }
    }

    void installedRoutineIsUsed()
    {
        const IntMatrixKernel::Multiply ours = IntMatrixKernel::engineRoutine();
        const bool possible = ours && IntMatrixKernel::libraryRoutine();
        QCOMPARE(IntMatrixKernel::install(), possible);
        // A second call finds it in place.
        QCOMPARE(IntMatrixKernel::install(), possible);
        auto* const* active = static_cast<const IntMatrixKernel::Multiply* const*>(
            dlsym(RTLD_DEFAULT, "_ZN9tesseract13IntSimdMatrix13intSimdMatrixE"));
        QVERIFY(active && *active);
        if (possible)
            QVERIFY(**active == ours);
    }
};

QTEST_GUILESS_MAIN(IntMatrixKernelTest)
#include "tst_int_matrix_kernel.moc"
