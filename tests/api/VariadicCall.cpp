/*
 * Turns an argument list known only at run time into one real variadic call. Types and value
 * addresses go into two parallel lists, the fixed arguments first, and libffi describes the call
 * from the types before making it from the addresses.
 */
#include "api/VariadicCall.h"

#include <ffi.h>
#include <gtest/gtest.h>

#include "vantrel/send_event.h"

namespace vantrel_test {

int callSendEventVantrelF(int eventId, const char* format, const std::vector<FormatArg>& args) {
  constexpr unsigned kFixedArgs = 2;
  std::vector<ffi_type*> types = {&ffi_type_sint, &ffi_type_pointer};
  std::vector<void*> values = {&eventId, &format};
  // Copies with stable addresses: libffi reads every argument through a pointer.
  std::vector<FormatArg> slots(args);
  for (FormatArg& slot : slots) {
    if (auto* text = std::get_if<const char*>(&slot)) {
      types.push_back(&ffi_type_pointer);
      values.push_back(text);
    } else if (auto* number = std::get_if<int>(&slot)) {
      types.push_back(&ffi_type_sint);
      values.push_back(number);
    } else {
      types.push_back(&ffi_type_double);
      values.push_back(&std::get<double>(slot));
    }
  }
  ffi_cif cif;
  // The fixed count is passed apart from the total because some ABIs place variadic arguments
  // differently.
  const ffi_status status =
      ffi_prep_cif_var(&cif, FFI_DEFAULT_ABI, kFixedArgs, static_cast<unsigned>(types.size()),
                       &ffi_type_sint, types.data());
  EXPECT_EQ(status, FFI_OK);
  if (status != FFI_OK) return -2;
  // libffi widens a small integer result to ffi_arg, so an int would be too narrow here.
  ffi_arg result = 0;
  ffi_call(&cif, FFI_FN(sendEventVantrelF), &result, values.data());
  return static_cast<int>(result);
}

}  // namespace vantrel_test
