/*
 * Holds a PMS link's own settings plus three nested parts (serial, ip and overrides), each filled
 * from a subdocument. Init declares the link's fields and then re-initialises the three parts, and
 * SetDocument routes the subdocuments "serial", "ip" and "override" to them, ignoring any other
 * name. Every SetField and SetDocument here returns false. GetProtocol turns the stored pms type
 * id into a protocol number through a PMSList built for the call, and yields 0 for an id the list
 * lacks.
 */
#include "dbaccess/plpmslink.h"

#include "dbaccess/pmslist.h"

namespace DBACCESS {

// Every part consumes every scalar name: what it does not declare is dropped.

PLPMSLinkSerial::PLPMSLinkSerial() { PLPMSLinkSerial::Init(); }
void PLPMSLinkSerial::Init() { CFG_DECLARE(PLPMSLINKSERIAL_TABLE) }
bool PLPMSLinkSerial::SetField(const std::string& name, const std::string& text) {
    Fields().SetField(name, text);
    return false;
}

PLPMSLinkIP::PLPMSLinkIP() { PLPMSLinkIP::Init(); }
void PLPMSLinkIP::Init() { CFG_DECLARE(PLPMSLINKIP_TABLE) }
bool PLPMSLinkIP::SetField(const std::string& name, const std::string& text) {
    Fields().SetField(name, text);
    return false;
}

PLPMSLinkOverrides::PLPMSLinkOverrides() { PLPMSLinkOverrides::Init(); }
void PLPMSLinkOverrides::Init() { CFG_DECLARE(PLPMSLINKOVERRIDES_TABLE) }
bool PLPMSLinkOverrides::SetField(const std::string& name, const std::string& text) {
    Fields().SetField(name, text);
    return false;
}

PLPMSLink::PLPMSLink() { PLPMSLink::Init(); }

void PLPMSLink::Init() {
    CFG_DECLARE(PLPMSLINK_TABLE)
    serial.Init();
    ip.Init();
    overrides.Init();
}

bool PLPMSLink::SetDocument(const std::string& name, Poco::MongoDB::Document::Ptr document) {
    if (name == "serial")
        serial.LoadSubDocument(document);
    else if (name == "ip")
        ip.LoadSubDocument(document);
    else if (name == "override")
        overrides.LoadSubDocument(document);
    // Unrecognised subdocument names are ignored; the result is false whichever branch ran.
    return false;
}

bool PLPMSLink::SetField(const std::string& name, const std::string& text) {
    Fields().SetField(name, text);
    return false;
}

// A PMSList is built on each call, copying its whole table; an id missing from it, such as 162,
// gives 0.
int32_t PLPMSLink::GetProtocol() const { return PMSList().ProtocolOf(pms.value); }

}  // namespace DBACCESS
