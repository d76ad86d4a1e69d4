// Writing changes through the web-service runtime library to a local SOAP
// service: the calls in order with the rows' values, output parameters back
// into the row, and a failure part-way that leaves the rows written so far
// settled, so that the next update sends only the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/retrieve/testing/soapservice.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rprows.h"
#include "engine/data/update/rpsqlupdater.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"

namespace {

using soaptest::Wide;

class WebServiceUpdateCall : public soaptest::ServiceTest {
 protected:
  // One web-service record of the service at "/people".
  std::u16string Service(const std::string& method, const std::string& params, const std::string& inputs) {
    return u"(assembly=\"people.dll\" namespace=\"People\" classname=\"PeopleSoap\" method=\"" + Wide(method) +
           u"\" methoddefinition=\"<method name='" + Wide(method) + u"' ns='http://ws.example/people' url='" +
           Wide(service.url("/people")) + u"'>" + Wide(params) +
           u"<struct name='Person' fields='System.String name,System.Int32 age'></method>\" "
           u"structurename=\"Person(System.String name,System.Int32 age\" inputparms=\"" +
           Wide(inputs) + u"\")";
  }
  // name, age and id (given by the service on insert), a computed field
  // "twice"; rows from GetPeople.
  std::u16string Report() {
    return Def(
        u"table(column=(type=char(20) name=name dbname=\"name\") column=(type=long name=age dbname=\"age\") "
        u"column=(type=decimal(0) name=id dbname=\"id\") webservice=" +
        Service("GetPeople", "<return name='GetPeopleResult' type='People.Person[]' ArrayDim='1'>", "") +
        u" insert.type=WS insert.webservice=" +
        Service("AddPerson",
                "<param name='name' type='System.String'><param name='age' type='System.Int32'>"
                "<param name='id' type='System.Int64' dir='inout'>",
                "System.String:name,System.Int32:age,System.Int64:id") +
        u" insert.arguments=((\"name\", COLUMN=(\"name\", NEW, IN)), (\"age\", COLUMN=(\"age\", NEW, IN)), "
        u"(\"id\", COLUMN=(\"id\", NEW, INOUT))) update.type=WS update.webservice=" +
        Service("PutPerson",
                "<param name='name' type='System.String'><param name='was' type='System.String'>"
                "<param name='age' type='System.Int32'><param name='double' type='System.Int32'>"
                "<param name='tag' type='System.Decimal'>",
                "System.String:name,System.String:was,System.Int32:age,System.Int32:double,System.Decimal:tag") +
        u" update.arguments=((\"name\", COLUMN=(\"name\", NEW, IN)), (\"was\", COLUMN=(\"name\", ORIG, IN)), "
        u"(\"age\", COLUMN=(\"age\", NEW, IN)), (\"double\", COMPUTE=(\"twice\")), "
        u"(\"tag\", EXPRESSION=(\"age + 0.5\"))) delete.type=WS delete.webservice=" +
        Service("DropPerson", "<param name='name' type='System.String'>", "System.String:name") +
        u" delete.arguments=((\"name\", COLUMN=(\"name\", ORIG, IN))))\n"
        u"compute(band=detail x=\"1\" y=\"1\" height=\"1\" width=\"1\" name=twice expression=\"age * 2\")");
  }
  std::string Item(RPInstance* r, std::int32_t row, std::int32_t column) {
    char16_t* text = tblGetItemRawText(r, row, column);
    std::string out = Ascii(text ? text : u"");
    if (text) kvstg_fee(r->storage, text);
    return out;
  }
};

TEST_F(WebServiceUpdateCall, DeletesGoFirstThenTheRowsInOrderWithTheirValues) {
  Compiled c(Report());
  ASSERT_TRUE(c) << Ascii(c.error);
  ASSERT_EQ(tblRetrieve(c.r, nullptr, 0), 3) << LastBox();
  service.TakeCalls();
  RPDataTable* t = c->dataTable;
  ASSERT_EQ(tblAssignString(t, c.r, t->primaryBuffer, 0, 1, u"Anna"), 0);
  ASSERT_EQ(tblDeleteRow(c.r, 3, 0), 1);  // Cy
  const std::int32_t added = tblInsertRow(c.r, 0, 0, 0);
  ASSERT_GT(added, 0);
  ASSERT_EQ(tblAssignString(t, c.r, t->primaryBuffer, added - 1, 1, u"Di"), 0);
  // keepFlags: the rows keep their flags and carry the written mark.
  ASSERT_EQ(tblUpdate(c.r, 1, 1), 0) << LastBox();
  // The delete first, then the primary buffer in row order: the old name
  // from the original, the computed field and the expression on the row;
  // the new row's null age and id set nothing.
  EXPECT_EQ(service.TakeCalls(),
            "DropPerson name=Cy\n"
            "PutPerson name=Anna was=Ann age=31 double=62 tag=31.5\n"
            "AddPerson name=Di\n");
  // The service's id of the new row (the fourth call) came back into it.
  EXPECT_EQ(Item(c.r, added - 1, 3), "104");
  EXPECT_TRUE(t->primaryBuffer->IsNew(added - 1));
  EXPECT_TRUE(t->primaryBuffer->Header(0)->status & RP_ROW_WRITTEN);
  EXPECT_FALSE(t->primaryBuffer->Header(1)->status & RP_ROW_WRITTEN);
  // Once reset, nothing is left to send.
  tblResetUpdate(c.r);
  ASSERT_EQ(tblUpdate(c.r, 0, 1), 0);
  EXPECT_EQ(service.TakeCalls(), "");
}

TEST_F(WebServiceUpdateCall, AFailureAtRowThreeSettlesTheRowsWrittenAndARetrySendsTheRest) {
  Compiled c(Report());
  ASSERT_TRUE(c) << Ascii(c.error);
  ASSERT_EQ(tblRetrieve(c.r, nullptr, 0), 3);
  RPDataTable* t = c->dataTable;
  RPDataBuffer* b = t->primaryBuffer;
  // Ann deleted; Bob and Cyd renamed; three new rows, the first of which
  // the service refuses.
  ASSERT_EQ(tblDeleteRow(c.r, 1, 0), 1);
  ASSERT_EQ(tblAssignString(t, c.r, b, 0, 1, u"Bob"), 0);
  ASSERT_EQ(tblAssignString(t, c.r, b, 1, 1, u"Cyd"), 0);
  for (const char16_t* name : {u"bad", u"Ed", u"Flo"}) {
    const std::int32_t added = tblInsertRow(c.r, 0, 0, 0);
    ASSERT_GT(added, 0);
    ASSERT_EQ(tblAssignString(t, c.r, b, added - 1, 1, name), 0);
  }
  service.TakeCalls();
  EXPECT_EQ(tblUpdate(c.r, 0, 1), -17);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Ascii(boxes[0]).rfind("Operation: Insert\r\nRow: 3\r\nBuffer: Primary\r\n", 0), 0u) << Ascii(boxes[0]);
  EXPECT_NE(boxes[0].find(u"Error message: SOAP fault soap:Server: Person not found"), std::u16string::npos);
  EXPECT_EQ(service.TakeCalls(),
            "DropPerson name=Ann\nPutPerson name=Bob was=Bo age=42 double=84 tag=42.5\n"
            "PutPerson name=Cyd was=Cy age=50 double=100 tag=50.5\nAddPerson name=bad\n");
  // Rows 1 and 2 keep the written mark and lose their flags; the deleted
  // row has left the delete buffer; rows 3 to 5 are as they were.
  for (std::int32_t row : {0, 1}) {
    EXPECT_EQ(b->Header(row)->status, RP_ROW_WRITTEN) << row;
    EXPECT_EQ(b->Header(row)->originals, nullptr) << row;
  }
  EXPECT_EQ(t->deleteBuffer->rowCount, 0);
  for (std::int32_t row : {2, 3, 4}) {
    EXPECT_FALSE(b->Header(row)->status & RP_ROW_WRITTEN) << row;
    EXPECT_TRUE(b->IsNew(row) && b->IsModified(row)) << row;
  }
  // Mended, the update sends rows 3 to 5 only.
  ASSERT_EQ(tblAssignString(t, c.r, b, 2, 1, u"Di"), 0);
  ASSERT_EQ(tblUpdate(c.r, 0, 1), 0) << LastBox();
  EXPECT_EQ(service.TakeCalls(), "AddPerson name=Di\nAddPerson name=Ed\nAddPerson name=Flo\n");
}

}  // namespace
