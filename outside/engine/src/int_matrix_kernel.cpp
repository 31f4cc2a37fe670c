#include "int_matrix_kernel.h"

#include <dlfcn.h>
#include <immintrin.h>

#include <cstring>
#include <random>

namespace IntMatrixKernel {

namespace {

// The library's description of a matrix routine: the function, then the four
// sizes of Layout, in this order (Tesseract 5's IntSimdMatrix).
struct LibraryRoutine {
    Multiply function;
    int outputsPerRegister;
    int maxOutputRegisters;
    int inputsPerRegister;
    int inputsPerGroup;
};

constexpr const char* kActiveRoutineSymbol = "_ZN9tesseract13IntSimdMatrix13intSimdMatrixE";
constexpr const char* kAvx2RoutineSymbol = "_ZN9tesseract13IntSimdMatrix17intSimdMatrixAVX2E";
// Present only when the library computes in float, as the routine type above
// assumes.
constexpr const char* kFloatMatrixDotVectorSymbol =
    "_ZN9tesseract13IntSimdMatrix15MatrixDotVectorERKNS_16GENERIC_2D_ARRAYIaEERKSt6vectorIfSaIfEEPKaPf";

int roundUp(int value, int factor)
{
    return (value + factor - 1) / factor * factor;
}

#define ORISCA_VNNI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni")))

// One set of 16 * Zmms outputs: for every group of four inputs, the set's
// weights follow one another (four per output, outputs in order), then come
// the set's biases. VNNI multiplies unsigned by signed bytes, so the inputs
// enter as magnitudes and the weights of negative inputs change sign (no
// weight is -128, as the library's own routine also relies on). The sums are
// exact 32-bit integers, as in the library's routine, and become floats the
// same way: (sum + bias * 127) * scale.
template <int Zmms>
ORISCA_VNNI inline void multiplySet(const int8_t*& w, const float*& scales, const int8_t* u,
                                    int roundedIn, float*& v)
{
    __m512i sums[Zmms];
    for (int k = 0; k < Zmms; ++k)
        sums[k] = _mm512_setzero_si512();
    const __m512i zero = _mm512_setzero_si512();
    for (int j = 0; j < roundedIn; j += 4) {
        int32_t four;
        std::memcpy(&four, u + j, sizeof four);
        const __m512i inputs = _mm512_set1_epi32(four);
        const __mmask64 negative = _mm512_movepi8_mask(inputs);
        const __m512i magnitudes = _mm512_abs_epi8(inputs);
#pragma GCC unroll 4
        for (int k = 0; k < Zmms; ++k) {
            __m512i weights = _mm512_loadu_si512(w);
            w += 64;
            weights = _mm512_mask_sub_epi8(weights, negative, zero, weights);
            sums[k] = _mm512_dpbusd_epi32(sums[k], magnitudes, weights);
        }
    }
    const __m512i biasScale = _mm512_set1_epi32(127);
    for (int k = 0; k < Zmms; ++k) {
        // The zero-masked forms with every lane set: the plain ones start from an
        // undefined register, which GCC 12 takes for an uninitialised value.
        const __m512i bias = _mm512_maskz_cvtepi8_epi32(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
        w += 16;
        const __m512i total = _mm512_add_epi32(sums[k], _mm512_mullo_epi32(bias, biasScale));
        _mm512_storeu_ps(v, _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, total), _mm512_loadu_ps(scales)));
        scales += 16;
        v += 16;
    }
}

// The last set of eight outputs, in 256-bit registers.
ORISCA_VNNI inline void multiplySet8(const int8_t* w, const float* scales, const int8_t* u,
                                     int roundedIn, float* v)
{
    __m256i sums = _mm256_setzero_si256();
    const __m256i zero = _mm256_setzero_si256();
    for (int j = 0; j < roundedIn; j += 4) {
        int32_t four;
        std::memcpy(&four, u + j, sizeof four);
        const __m256i inputs = _mm256_set1_epi32(four);
        const __mmask32 negative = _mm256_movepi8_mask(inputs);
        const __m256i magnitudes = _mm256_abs_epi8(inputs);
        __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
        w += 32;
        weights = _mm256_mask_sub_epi8(weights, negative, zero, weights);
        sums = _mm256_dpbusd_epi32(sums, magnitudes, weights);
    }
    const __m256i bias = _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w)));
    const __m256i total = _mm256_add_epi32(sums, _mm256_mullo_epi32(bias, _mm256_set1_epi32(127)));
    _mm256_storeu_ps(v, _mm256_mul_ps(_mm256_cvtepi32_ps(total), _mm256_loadu_ps(scales)));
}

// Sets of 64 outputs while they fit, then at most one set each of 32, 16
// and 8, as the layout lays them out.
ORISCA_VNNI void multiplyVnni(int dim1, int dim2, const int8_t* w, const float* scales,
                              const int8_t* u, float* v)
{
    const int roundedIn = roundUp(dim2 - 1, 4);
    const int roundedOut = roundUp(dim1, 8);
    int output = 0;
    for (; output + 64 <= roundedOut; output += 64)
        multiplySet<4>(w, scales, u, roundedIn, v);
    if (output + 32 <= roundedOut) {
        multiplySet<2>(w, scales, u, roundedIn, v);
        output += 32;
    }
    if (output + 16 <= roundedOut) {
        multiplySet<1>(w, scales, u, roundedIn, v);
        output += 16;
    }
    if (output + 8 <= roundedOut)
        multiplySet8(w, scales, u, roundedIn, v);
}

#undef ORISCA_VNNI

bool processorHasVnni()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vnni");
}

const LibraryRoutine* libraryAvx2()
{
    if (!dlsym(RTLD_DEFAULT, kFloatMatrixDotVectorSymbol))
        return nullptr;
    const auto* routine = static_cast<const LibraryRoutine*>(dlsym(RTLD_DEFAULT, kAvx2RoutineSymbol));
    if (!routine || !routine->function)
        return nullptr;
    const Layout expected;
    if (routine->outputsPerRegister != expected.outputsPerRegister
        || routine->maxOutputRegisters != expected.maxOutputRegisters
        || routine->inputsPerRegister != expected.inputsPerRegister
        || routine->inputsPerGroup != expected.inputsPerGroup)
        return nullptr;
    return routine;
}

// Both routines on random matrices of sizes that use every kind of set.
bool sameResults(Multiply ours, Multiply library)
{
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> byte(-127, 127);
    std::uniform_real_distribution<float> scale(-0.01f, 0.01f);
    const Layout layout;
    const int sizes[][2] = { { 1, 1 }, { 8, 4 }, { 13, 37 }, { 120, 96 }, { 200, 161 }, { 1536, 577 } };
    for (const auto& size : sizes) {
        const int numOut = size[0];
        const int numIn = size[1];
        std::vector<int8_t> rows(size_t(numOut) * size_t(numIn + 1));
        for (auto& weight : rows)
            weight = int8_t(byte(random));
        const std::vector<int8_t> shaped = shape(rows, numOut, numIn, layout);
        std::vector<int8_t> inputs(size_t(roundUp(numIn, layout.inputsPerRegister)), 0);
        for (int i = 0; i < numIn; ++i)
            inputs[size_t(i)] = int8_t(byte(random));
        const size_t outputs = size_t(roundUp(numOut, layout.outputsPerRegister));
        std::vector<float> scales(outputs);
        for (auto& s : scales)
            s = scale(random);
        std::vector<float> expected(outputs, 0.0f);
        std::vector<float> got(outputs, 1.0f);
        library(numOut, numIn + 1, shaped.data(), scales.data(), inputs.data(), expected.data());
        ours(numOut, numIn + 1, shaped.data(), scales.data(), inputs.data(), got.data());
        if (std::memcmp(expected.data(), got.data(), size_t(numOut) * sizeof(float)) != 0)
            return false;
    }
    return true;
}

} // namespace

std::vector<int8_t> shape(const std::vector<int8_t>& rows, int numOut, int numIn, const Layout& layout)
{
    const int roundedIn = roundUp(numIn, layout.inputsPerGroup);
    const int roundedOut = roundUp(numOut, layout.outputsPerRegister);
    std::vector<int8_t> shaped(size_t(roundedIn + 1) * size_t(roundedOut), 0);
    const auto weight = [&](int out, int in) {
        return out < numOut && in <= numIn ? rows[size_t(out) * size_t(numIn + 1) + size_t(in)] : int8_t(0);
    };
    size_t at = 0;
    int output = 0;
    for (int registers = layout.maxOutputRegisters; registers >= 1; registers /= 2) {
        const int setSize = registers * layout.outputsPerRegister;
        for (; output + setSize <= roundedOut; output += setSize) {
            for (int input = 0; input < numIn; input += layout.inputsPerGroup)
                for (int j = 0; j < setSize; ++j)
                    for (int i = 0; i < layout.inputsPerGroup; ++i)
                        shaped[at++] = input + i < numIn ? weight(output + j, input + i) : int8_t(0);
            for (int j = 0; j < setSize; ++j)
                shaped[at++] = weight(output + j, numIn);
        }
    }
    return shaped;
}

Multiply engineRoutine()
{
    return processorHasVnni() ? &multiplyVnni : nullptr;
}

Multiply libraryRoutine(Layout* layout)
{
    const LibraryRoutine* routine = libraryAvx2();
    if (!routine)
        return nullptr;
    if (layout)
        *layout = Layout{ routine->outputsPerRegister, routine->maxOutputRegisters,
                          routine->inputsPerRegister, routine->inputsPerGroup };
    return routine->function;
}

bool install()
{
    const Multiply ours = engineRoutine();
    const LibraryRoutine* avx2 = libraryAvx2();
    auto** active = static_cast<const LibraryRoutine**>(dlsym(RTLD_DEFAULT, kActiveRoutineSymbol));
    if (!ours || !avx2 || !active)
        return false;
    static const LibraryRoutine engines { ours, avx2->outputsPerRegister, avx2->maxOutputRegisters,
                                          avx2->inputsPerRegister, avx2->inputsPerGroup };
    if (*active == &engines)
        return true;
    // The library chose its AVX2 routine (the processor has AVX2 and nobody
    // asked for another): the models it loads are laid out for it.
    if (*active != avx2 || !sameResults(ours, avx2->function))
        return false;
    *active = &engines;
    return true;
}

} // namespace IntMatrixKernel
