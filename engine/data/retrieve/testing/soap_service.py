#!/usr/bin/env python3
"""A SOAP service for the web-service tests, on 127.0.0.1 at a free port.

  soap_service.py PORT_FILE LOG_FILE [CERT KEY [CLIENTS]]
  soap_service.py proxy PORT_FILE LOG_FILE

The port is written to PORT_FILE once the service listens; with CERT and KEY
(PEM files) it answers over TLS, and with CLIENTS (a PEM file of
certificates) only a client that shows one of them. GET of any path
with "wsdl" in its query gives the service description (its address is this
service's "/people"); another GET answers 404. Each POST is one call: the
operation (the first element of the SOAP body) and its parameters, as
"Operation name=value ...", are appended to LOG_FILE (with "auth=user:password"
of a basic authorization, and "path=..." when the path is not "/people"), and
the answer is:
  GetPeople   an array of Person (name, age)
  GetPerson   one Person
  GetNames    an array of strings
  GetCount    the number 42
  GetFlag     the boolean true
  GetRatio    the number 2.5 (written with a point, as the schema has it)
  Fail        a SOAP fault "Person not found" with HTTP 500
  Boom        HTTP 500 with a plain text body
  Hang        nothing until the service is stopped
  AddPerson, PutPerson, DropPerson   done; a name "bad" is refused with a
              SOAP fault; AddPerson gives its in-out id back as 100 + calls.
The second form is a proxy server: a request for a whole address is
passed on, a CONNECT opens a tunnel; each is logged as "proxy METHOD
ADDRESS" (with "auth=user:password" of a basic proxy authorization). The
service ends after 120 seconds without a request.
"""
import base64
import http.client
import select
import socket
import os
import ssl
import sys
import threading
import time
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

NS = "http://ws.example/people"
SOAP = "http://schemas.xmlsoap.org/soap/envelope/"
PEOPLE = [("Ann", 31), ("Bo", 42), ("Cy", 50)]

WSDL = """<?xml version="1.0" encoding="utf-8"?>
<wsdl:definitions xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/" xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/"
  xmlns:s="http://www.w3.org/2001/XMLSchema" xmlns:tns="{ns}" targetNamespace="{ns}">
 <wsdl:types>
  <s:schema elementFormDefault="qualified" targetNamespace="{ns}">
   <s:element name="GetPeople"><s:complexType><s:sequence>
     <s:element name="n" type="s:int"/><s:element name="big" type="s:long"/></s:sequence></s:complexType></s:element>
   <s:element name="GetPeopleResponse"><s:complexType><s:sequence>
     <s:element name="GetPeopleResult" type="tns:ArrayOfPerson"/></s:sequence></s:complexType></s:element>
   <s:complexType name="ArrayOfPerson"><s:sequence>
     <s:element name="Person" type="tns:Person" minOccurs="0" maxOccurs="unbounded"/></s:sequence></s:complexType>
   <s:complexType name="Person"><s:sequence>
     <s:element name="name" type="s:string"/><s:element name="age" type="s:int"/></s:sequence></s:complexType>
   <s:element name="GetNames"><s:complexType><s:sequence/></s:complexType></s:element>
   <s:element name="GetNamesResponse"><s:complexType><s:sequence>
     <s:element name="GetNamesResult" type="tns:ArrayOfString"/></s:sequence></s:complexType></s:element>
   <s:complexType name="ArrayOfString"><s:sequence>
     <s:element name="string" type="s:string" minOccurs="0" maxOccurs="unbounded"/></s:sequence></s:complexType>
  </s:schema>
 </wsdl:types>
 <wsdl:message name="GetPeopleSoapIn"><wsdl:part name="parameters" element="tns:GetPeople"/></wsdl:message>
 <wsdl:message name="GetPeopleSoapOut"><wsdl:part name="parameters" element="tns:GetPeopleResponse"/></wsdl:message>
 <wsdl:message name="GetNamesSoapIn"><wsdl:part name="parameters" element="tns:GetNames"/></wsdl:message>
 <wsdl:message name="GetNamesSoapOut"><wsdl:part name="parameters" element="tns:GetNamesResponse"/></wsdl:message>
 <wsdl:portType name="PeopleSoap">
  <wsdl:operation name="GetPeople"><wsdl:input message="tns:GetPeopleSoapIn"/><wsdl:output message="tns:GetPeopleSoapOut"/></wsdl:operation>
  <wsdl:operation name="GetNames"><wsdl:input message="tns:GetNamesSoapIn"/><wsdl:output message="tns:GetNamesSoapOut"/></wsdl:operation>
 </wsdl:portType>
 <wsdl:binding name="PeopleSoap" type="tns:PeopleSoap">
  <soap:binding transport="http://schemas.xmlsoap.org/soap/http"/>
  <wsdl:operation name="GetPeople"><soap:operation soapAction="{ns}/GetPeople" style="document"/></wsdl:operation>
  <wsdl:operation name="GetNames"><soap:operation soapAction="{ns}/GetNames" style="document"/></wsdl:operation>
 </wsdl:binding>
 <wsdl:service name="People">
  <wsdl:port name="PeopleSoap" binding="tns:PeopleSoap"><soap:address location="{address}"/></wsdl:port>
 </wsdl:service>
</wsdl:definitions>
"""

last_request = [time.monotonic()]
calls = [0]
lock = threading.Lock()


def envelope(inner):
    return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="%s"><soap:Body>%s'
            '</soap:Body></soap:Envelope>' % (SOAP, inner)).encode("utf-8")


def person(name, age):
    return "<name>%s</name><age>%d</age>" % (name, age)


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="text/xml; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        last_request[0] = time.monotonic()
        if "wsdl" in self.path.partition("?")[2].lower():
            scheme = "https" if len(sys.argv) > 4 else "http"
            address = "%s://127.0.0.1:%d/people" % (scheme, self.server.server_address[1])
            self.answer(200, WSDL.format(ns=NS, address=address).encode("utf-8"))
        else:
            self.answer(404, b"not here", "text/plain")

    def do_POST(self):
        last_request[0] = time.monotonic()
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        call = list(ET.fromstring(body).find("{%s}Body" % SOAP))[0]
        op = call.tag.rpartition("}")[2]
        params = [(p.tag.rpartition("}")[2], "".join(p.itertext())) for p in call]
        auth = self.headers.get("Authorization", "")
        if auth.startswith("Basic "):
            params.append(("auth", base64.b64decode(auth[6:]).decode("utf-8")))
        if self.path != "/people":
            params.append(("path", self.path))
        with lock:
            calls[0] += 1
            with open(sys.argv[2], "a") as log:
                log.write(" ".join([op] + ["%s=%s" % p for p in params]) + "\n")
        result = "<%sResponse xmlns=\"%s\">" % (op, NS)
        end = "</%sResponse>" % op
        if op == "GetPeople":
            rows = "".join("<Person>%s</Person>" % person(n, a) for n, a in PEOPLE)
            self.answer(200, envelope(result + "<GetPeopleResult>%s</GetPeopleResult>" % rows + end))
        elif op == "GetPerson":
            self.answer(200, envelope(result + "<GetPersonResult>%s</GetPersonResult>" % person("Di", 27) + end))
        elif op == "GetNames":
            names = "".join("<string>%s</string>" % n for n, _ in PEOPLE)
            self.answer(200, envelope(result + "<GetNamesResult>%s</GetNamesResult>" % names + end))
        elif op == "GetFlag":
            self.answer(200, envelope(result + "<GetFlagResult>true</GetFlagResult>" + end))
        elif op == "GetRatio":
            self.answer(200, envelope(result + "<GetRatioResult>2.5</GetRatioResult>" + end))
        elif op == "GetCount":
            self.answer(200, envelope(result + "<GetCountResult>42</GetCountResult>" + end))
        elif op == "Fail" or any(v == "bad" for _, v in params):
            self.answer(500, envelope("<soap:Fault><faultcode>soap:Server</faultcode>"
                                      "<faultstring>Person not found</faultstring></soap:Fault>"))
        elif op == "Boom":
            self.answer(500, b"the service broke", "text/plain")
        elif op == "Hang":
            time.sleep(60)
        elif op == "AddPerson":
            self.answer(200, envelope(result + "<id>%d</id>" % (100 + calls[0]) + end))
        else:
            self.answer(200, envelope(result + end))


class ProxyHandler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def note(self):
        last_request[0] = time.monotonic()
        line = "proxy %s %s" % (self.command, self.path)
        auth = self.headers.get("Proxy-Authorization", "")
        if auth.startswith("Basic "):
            line += " auth=" + base64.b64decode(auth[6:]).decode("utf-8")
        with lock, open(sys.argv[3], "a") as log:
            log.write(line + "\n")

    def do_POST(self):
        self.note()
        rest = self.path.partition("://")[2]
        host, _, path = rest.partition("/")
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        upstream = http.client.HTTPConnection(host, timeout=30)
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ("proxy-authorization", "connection")}
        upstream.request("POST", "/" + path, body, headers)
        answer = upstream.getresponse()
        data = answer.read()
        self.send_response(answer.status, answer.reason)
        for k, v in answer.getheaders():
            if k.lower() not in ("content-length", "connection", "transfer-encoding"):
                self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_CONNECT(self):
        self.note()
        host, _, port = self.path.rpartition(":")
        upstream = socket.create_connection((host, int(port)), timeout=30)
        self.send_response(200, "Connection established")
        self.end_headers()
        ends = [self.connection, upstream]
        while True:
            ready, _, _ = select.select(ends, [], [], 30)
            if not ready:
                break
            for end in ready:
                data = end.recv(65536)
                if not data:
                    upstream.close()
                    return
                (upstream if end is self.connection else self.connection).sendall(data)


def main():
    if sys.argv[1] == "proxy":
        server = ThreadingHTTPServer(("127.0.0.1", 0), ProxyHandler)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        port_file = sys.argv[2]
    else:
        server = serve()
        port_file = sys.argv[1]
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    while time.monotonic() - last_request[0] < 120:
        time.sleep(0.5)


def serve():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) > 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        if len(sys.argv) > 5:
            context.verify_mode = ssl.CERT_REQUIRED
            context.load_verify_locations(cafile=sys.argv[5])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


if __name__ == "__main__":
    main()
