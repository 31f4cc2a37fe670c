#pragma once

// Tesseract's integer models spend most of their reading time multiplying
// 8-bit weight matrices by 8-bit input vectors. The library built for Debian
// brings an AVX2 routine for this; on processors with AVX-512 VNNI the engine
// puts its own routine in its place, one that gives bit for bit the same
// results in fewer instructions.

#include <cstdint>
#include <vector>

namespace IntMatrixKernel {

// Sizes of the weight layout the library's AVX2 routine reads (and its
// Init() writes when a model is loaded): outputs per register, registers per
// set, inputs per register, inputs per group.
struct Layout {
    int outputsPerRegister = 8;
    int maxOutputRegisters = 8;
    int inputsPerRegister = 32;
    int inputsPerGroup = 4;
};

using Multiply = void (*)(int dim1, int dim2, const int8_t* shapedWeights,
                          const float* scales, const int8_t* inputs, float* outputs);

// Installs the engine's routine in the library when the processor has AVX-512
// VNNI, the library is using its AVX2 routine with the layout above, and the
// engine's routine gives the library's results on a set of test matrices.
// Call it before any recogniser runs. Returns whether it was installed.
bool install();

// The engine's routine, or nullptr when this processor cannot run it.
Multiply engineRoutine();
// The library's AVX2 routine and its layout, or nullptr when the library
// offers none in the expected form.
Multiply libraryRoutine(Layout* layout = nullptr);

// Puts a matrix of num_out rows of num_in weights and one bias each (row
// major, (num_in + 1) * num_out bytes) in the order both routines read.
std::vector<int8_t> shape(const std::vector<int8_t>& rows, int numOut, int numIn,
                          const Layout& layout = {});

} // namespace IntMatrixKernel
