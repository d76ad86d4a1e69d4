// omniORB's client of the harness's components, over the stubs that omniidl
// makes of component.idl:
//
//   component_client IOR
//   component_client --clerk IOR NAME...
//
// calls the component in a fixed order and prints a line for each call:
// its name and result, or its name and the exception it raised
// ("KVUserException INFO", or a system exception's name). With --clerk the
// reference is the clerk's: for each NAME it calls hire(NAME) and
// findhomenamed(NAME), then findhome().
#include <cstdio>
#include <functional>
#include <string>

#include "component.hh"

namespace {

void step(const char* name, const std::function<std::string()>& call) {
  std::string shown;
  try {
    shown = call();
  } catch (const NRV::KVUserException& e) {
    shown = std::string("KVUserException ") + e.info.in();
  } catch (const CORBA::SystemException& e) {
    shown = e._name();
  } catch (const CORBA::Exception& e) {
    shown = std::string("exception ") + e._name();
  }
  std::printf("%s %s\n", name, shown.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const char* options[][2] = {{"nativeCharCodeSet", "UTF-8"}, {nullptr, nullptr}};
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv, "omniORB4", options);
  if (argc >= 3 && std::string(argv[1]) == "--clerk") {
    Bank::Clerk_var clerk = Bank::Clerk::_narrow(CORBA::Object_var(orb->string_to_object(argv[2])));
    if (CORBA::is_nil(clerk)) {
      std::printf("not a clerk\n");
      return 1;
    }
    for (int i = 3; i < argc; ++i) {
      const char* name = argv[i];
      step("hire", [&] { return std::string(CORBA::String_var(clerk->hire__SS(name)).in()); });
      step("findhomenamed", [&] { return std::string(CORBA::String_var(clerk->findhomenamed__SS(name)).in()); });
    }
    step("findhome", [&] { return std::string(CORBA::String_var(clerk->findhome__S()).in()); });
    orb->destroy();
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: component_client IOR | --clerk IOR NAME...\n");
    return 2;
  }
  CORBA::Object_var object = orb->string_to_object(argv[1]);
  Shop::Comp_var comp = Shop::Comp::_narrow(object);
  if (CORBA::is_nil(comp)) {
    std::printf("not a component\n");
    return 1;
  }
  step("twice", [&] { return std::to_string(comp->twice__LL(21)); });
  step("total", [&] { return std::to_string(comp->total()); });
  step("bump", [&] {
    CORBA::Long n = 6;
    comp->bump(n);
    return std::to_string(n);
  });
  step("divide", [&] { return std::to_string(comp->divide(0)); });
  step("missing", [&] { return std::to_string(comp->missing()); });
  step("set", [&] {
    comp->total(5);
    return std::to_string(comp->total());
  });
  step("twice", [&] { return std::to_string(comp->twice__LL(1)); });
  orb->destroy();
  return 0;
}
