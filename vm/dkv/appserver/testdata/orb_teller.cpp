// A teller object of an independent ORB, for the runtime's references and
// calls against it: serves one object through the dynamic skeleton, whose
// operation "of_add" (by the name the caller gives it, with or without its
// signature) takes two longs, answers their sum and writes a line
// "OPERATION A B" to the log for each call.
//
//   orb_teller IORFILE LOG
//
// The object's stringified reference goes to IORFILE (written whole, then
// renamed into place) once the server listens on 127.0.0.1; the server runs
// until it is ended.
#include <omniORB4/CORBA.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

CORBA::ORB_var g_orb;
std::string g_log;

class Teller : public PortableServer::DynamicImplementation {
 public:
  void invoke(CORBA::ServerRequest_ptr request) override {
    const std::string operation = request->operation();
    if (operation.rfind("of_add", 0) != 0) throw CORBA::BAD_OPERATION();
    CORBA::NVList_ptr args;
    g_orb->create_list(0, args);
    CORBA::Any a, b;
    a <<= CORBA::Long(0);
    b <<= CORBA::Long(0);
    args->add_value("a", a, CORBA::ARG_IN);
    args->add_value("b", b, CORBA::ARG_IN);
    request->arguments(args);
    CORBA::Long x = 0, y = 0;
    *args->item(0)->value() >>= x;
    *args->item(1)->value() >>= y;
    {
      std::ofstream log(g_log, std::ios::app);
      log << operation << " " << x << " " << y << "\n";
    }
    CORBA::Any result;
    result <<= CORBA::Long(x + y);
    request->set_result(result);
  }
  char* _primary_interface(const PortableServer::ObjectId&, PortableServer::POA_ptr) override {
    return CORBA::string_dup("IDL:n_teller:1.0");
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orb_teller IORFILE LOG\n");
    return 2;
  }
  g_log = argv[2];
  const char* options[][2] = {{"endPoint", "giop:tcp:127.0.0.1:"}, {nullptr, nullptr}};
  int n = 1;
  g_orb = CORBA::ORB_init(n, argv, "omniORB4", options);
  CORBA::Object_var root = g_orb->resolve_initial_references("RootPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(root);
  Teller* teller = new Teller;
  PortableServer::ObjectId_var id = poa->activate_object(teller);
  CORBA::Object_var object = poa->create_reference_with_id(id, "IDL:n_teller:1.0");
  CORBA::String_var text = g_orb->object_to_string(object);
  poa->the_POAManager()->activate();
  const std::string file = argv[1];
  {
    std::ofstream out(file + ".part");
    out << text.in();
  }
  std::rename((file + ".part").c_str(), file.c_str());
  g_orb->run();
  return 0;
}
