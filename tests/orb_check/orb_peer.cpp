// omniORB's side of calls with the platform ORB, over the generated stubs
// and skeletons of peer.idl.
//
//   orb_peer serve FILE        serves an Echo on 127.0.0.1, writes its IOR to
//                              FILE and runs until it is ended
//   orb_peer call IOR TEXT N   calls say(TEXT, N) and then total, and prints
//                              "say RESULT COUNT", "total T", or the exception:
//                              "Refused WHY CODE", "system NAME"
//
// Texts are UTF-8 in the program (its native code set), whatever the other
// side's profile asks for.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "peer.hh"

namespace {

class Echo final : public POA_Peer::Echo {
 public:
  char* say(const char* text, CORBA::Long& count) override {
    if (std::strcmp(text, "refuse") == 0) throw Peer::Refused("no", 7);
    if (std::strcmp(text, "fail") == 0) throw CORBA::BAD_OPERATION();
    ++count;
    total_ += count;
    return CORBA::string_dup((std::string(text) + "!").c_str());
  }
  CORBA::Long total() override { return total_; }
  void total(CORBA::Long value) override { total_ = value; }

 private:
  CORBA::Long total_ = 0;
};

int serve(CORBA::ORB_ptr orb, const char* file) {
  CORBA::Object_var root = orb->resolve_initial_references("RootPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(root);
  auto* servant = new Echo;
  PortableServer::ObjectId_var id = poa->activate_object(servant);
  CORBA::Object_var ref = poa->id_to_reference(id);
  CORBA::String_var text = orb->object_to_string(ref);
  {
    std::ofstream out(std::string(file) + ".part");
    out << text.in() << "\n";
  }
  std::rename((std::string(file) + ".part").c_str(), file);
  poa->the_POAManager()->activate();
  orb->run();
  return 0;
}

int call(CORBA::ORB_ptr orb, const char* ior, const char* text, long n) {
  CORBA::Object_var object = orb->string_to_object(ior);
  Peer::Echo_var echo = Peer::Echo::_narrow(object);
  if (CORBA::is_nil(echo)) {
    std::printf("not an Echo\n");
    return 1;
  }
  try {
    CORBA::Long count = static_cast<CORBA::Long>(n);
    CORBA::String_var result = echo->say(text, count);
    std::printf("say %s %ld\n", result.in(), static_cast<long>(count));
    std::printf("total %ld\n", static_cast<long>(echo->total()));
  } catch (const Peer::Refused& e) {
    std::printf("Refused %s %ld\n", e.why.in(), static_cast<long>(e.code));
  } catch (const CORBA::SystemException& e) {
    std::printf("system %s\n", e._name());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* options[][2] = {{"nativeCharCodeSet", "UTF-8"}, {"endPoint", "giop:tcp:127.0.0.1:"}, {nullptr, nullptr}};
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv, "omniORB4", options);
  int rc = 2;
  if (argc == 3 && std::strcmp(argv[1], "serve") == 0) rc = serve(orb, argv[2]);
  else if (argc == 5 && std::strcmp(argv[1], "call") == 0) rc = call(orb, argv[2], argv[3], std::atol(argv[4]));
  else std::fprintf(stderr, "usage: orb_peer serve FILE | orb_peer call IOR TEXT N\n");
  std::fflush(stdout);
  orb->destroy();
  return rc;
}
