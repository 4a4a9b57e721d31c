"""Each target's SBOMs, SPDX 2.3 and CycloneDX 1.5, from the facts of its
build: its packages with their checksums, and the Debian source packages of
the libraries linked into the program at the versions linked in, each with
its licence as an SPDX expression (Debian's copyright file as the text of a
LicenseRef where no expression says all); for Windows, the DLLs the program
imports."""
import dataclasses
import hashlib
import re
import time
import uuid
from dataclasses import dataclass

from artifacts import PACKAGES
from tools import ReleaseError, json_text, say

OS_COMMENT = "the distribution whose packages the libraries come from"
DLL_COMMENT = "a DLL of the Windows the program runs on, which it imports"


@dataclass
class Facts:
    """What a target's documents say."""
    dist_name: str
    version: str
    target: str
    homepage: str
    contact: str
    created: str
    distro: tuple       # (ID, VERSION_ID), as /etc/os-release gives them
    packages: list      # Artifacts
    # (Debian source, version, SPDX expression, the text of its LicenseRef or None)
    components: list
    dlls: list
    static: bool
    licence: str        # the program's SPDX expression, as its packages give it
    # A dynamic program's: (Debian package, architecture, its Depends constraint).
    runtimes: list = dataclasses.field(default_factory=list)


def debian_purl(name, version, architecture, distro):
    """The canonical purl of a Debian package (`architecture` a Debian one,
    or source): '+' percent-encoded, ':' plain, the qualifiers sorted."""
    name, version = name.replace("+", "%2B"), version.replace("+", "%2B")
    return f"pkg:deb/debian/{name}@{version}?arch={architecture}&distro={distro[0]}-{distro[1]}"


def runtime_purl(package, architecture, distro):
    """A Debian package the program needs installed beside it, of no one
    version."""
    return f"pkg:deb/debian/{package.replace('+', '%2B')}?arch={architecture}&distro={distro[0]}-{distro[1]}"


def runtime_comment(constraint):
    return "a library the program is linked against dynamically, installed beside it" + (
        f" (Depends: {constraint})" if constraint else "")


def split_contact(contact):
    """("Name", "e-mail") of "Name <e-mail>"; the e-mail empty where there
    is none."""
    found = re.match(r"^(.*[^ ]) *<([^>]+)>$", contact)
    return (found.group(1), found.group(2)) if found else (contact, "")


def supplier(contact):
    name, email = split_contact(contact)
    return f"Organization: {name}" + (f" ({email})" if email else "")


def licence_ref(source):
    """The LicenseRef that stands for Debian's copyright file of `source`."""
    return re.sub(r"[^A-Za-z0-9.-]", "-", f"LicenseRef-Debian-{source}")


def _none(**fields):
    """An SPDX package that asserts nothing it does not know."""
    return {"downloadLocation": "NOASSERTION", "filesAnalyzed": False, "licenseConcluded": "NOASSERTION",
            "licenseDeclared": "NOASSERTION", "copyrightText": "NOASSERTION", **fields}


def spdx(facts):
    """The SPDX document: the packages, each related to what is linked into
    its program; its namespace ends in the digest of its content."""
    link = "STATIC_LINK" if facts.static else "DYNAMIC_LINK"
    packages, relationships, licences, linked = [], [], [], []
    index = 0
    for source, version, licence, licence_text in facts.components:
        index += 1
        if licence_text is not None:
            licences.append({"licenseId": licence, "name": f"the Debian copyright file of {source}",
                             "extractedText": licence_text})
        packages.append({**_none(), "SPDXID": f"SPDXRef-Component-{index}", "name": source, "versionInfo": version,
                         "supplier": "Organization: Debian",
                         "sourceInfo": f"built from the Debian source package {source} {version} ({facts.distro[0]}-{facts.distro[1]})",
                         "licenseConcluded": licence, "licenseDeclared": licence, "primaryPackagePurpose": "LIBRARY",
                         "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                                           "referenceLocator": debian_purl(source, version, "source", facts.distro)}]})
        linked.append((f"SPDXRef-Component-{index}", link))
    for dll in facts.dlls:
        index += 1
        packages.append(_none(SPDXID=f"SPDXRef-Component-{index}", name=dll, comment=DLL_COMMENT,
                              primaryPackagePurpose="OPERATING_SYSTEM"))
        linked.append((f"SPDXRef-Component-{index}", "DYNAMIC_LINK"))
    for package, architecture, constraint in facts.runtimes:
        index += 1
        packages.append(_none(SPDXID=f"SPDXRef-Component-{index}", name=package, primaryPackagePurpose="LIBRARY",
                              comment=runtime_comment(constraint),
                              externalRefs=[{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                                             "referenceLocator": runtime_purl(package, architecture, facts.distro)}]))
        linked.append((f"SPDXRef-Component-{index}", "DYNAMIC_LINK"))
    packages.append(_none(SPDXID="SPDXRef-OperatingSystem", name=facts.distro[0], versionInfo=facts.distro[1],
                          supplier="Organization: Debian", comment=OS_COMMENT, primaryPackagePurpose="OPERATING_SYSTEM"))
    described = []
    for number, artifact in enumerate(facts.packages, 1):
        package_id = f"SPDXRef-Package-{number}"
        described.append({**_none(), "SPDXID": package_id, "name": "size-report", "versionInfo": facts.version,
                          "packageFileName": artifact.name, "supplier": supplier(facts.contact),
                          "homepage": facts.homepage,
                          "checksums": [{"algorithm": "SHA1", "checksumValue": artifact.sha1},
                                        {"algorithm": "SHA256", "checksumValue": artifact.sha256}],
                          "licenseConcluded": facts.licence, "licenseDeclared": "MIT", "primaryPackagePurpose": "APPLICATION"})
        relationships.append(_relation("SPDXRef-DOCUMENT", "DESCRIBES", package_id))
        relationships += [_relation(package_id, kind, component) for component, kind in linked]
    relationships += [_relation("SPDXRef-OperatingSystem", "CONTAINS", f"SPDXRef-Component-{number}")
                      for number in range(1, len(facts.components) + 1)]
    document = {"spdxVersion": "SPDX-2.3", "dataLicense": "CC0-1.0", "SPDXID": "SPDXRef-DOCUMENT",
                "name": f"{facts.dist_name}-{facts.target}", "documentNamespace": "",
                "creationInfo": {"created": facts.created,
                                 "creators": [f"Tool: size-report-release-{facts.version}", supplier(facts.contact)]},
                "packages": described + packages, "relationships": relationships,
                "hasExtractedLicensingInfos": licences}
    digest = hashlib.sha256(json_text(document).encode()).hexdigest()
    document["documentNamespace"] = f"{facts.homepage}/spdx/{facts.dist_name}-{facts.target}-{digest}"
    return document


def _relation(element, kind, related):
    return {"spdxElementId": element, "relationshipType": kind, "relatedSpdxElement": related}


def cyclonedx(facts):
    """The same, for the tools that read only CycloneDX; its serial number
    is named by the digest of its content."""
    name, email = split_contact(facts.contact)
    distro = f"{facts.distro[0]}-{facts.distro[1]}"
    supplied = {"name": name, **({"contact": [{"email": email}]} if email else {})}
    libraries = []
    for source, version, licence, licence_text in facts.components:
        purl = debian_purl(source, version, "source", facts.distro)
        licences = ([{"license": {"name": licence, "text": {"contentType": "text/plain", "content": licence_text}}}]
                    if licence_text is not None else [{"expression": licence}])
        libraries.append({"type": "library", "bom-ref": purl, "supplier": {"name": "Debian"}, "name": source,
                          "version": version, "purl": purl, "licenses": licences})
    libraries += [{"type": "library", "bom-ref": f"windows:{dll}", "name": dll, "scope": "required",
                   "description": DLL_COMMENT} for dll in facts.dlls]
    libraries += [{"type": "library", "bom-ref": runtime_purl(package, architecture, facts.distro), "name": package,
                   "scope": "required", "purl": runtime_purl(package, architecture, facts.distro),
                   "description": runtime_comment(constraint)} for package, architecture, constraint in facts.runtimes]
    files = [{"type": "file", "bom-ref": f"file:{artifact.name}", "name": artifact.name, "version": facts.version,
              "hashes": [{"alg": "SHA-256", "content": artifact.sha256}], "licenses": [{"expression": facts.licence}]}
             for artifact in facts.packages]
    refs = [library["bom-ref"] for library in libraries]
    document = {
        "bomFormat": "CycloneDX", "specVersion": "1.5", "version": 1,
        "metadata": {"timestamp": facts.created,
                     "tools": {"components": [{"type": "application", "name": "size-report-release",
                                               "version": facts.version}]},
                     "supplier": supplied,
                     "component": {"type": "application", "bom-ref": "size-report", "name": "size-report",
                                   "version": facts.version, "supplier": {"name": name},
                                   "licenses": [{"license": {"id": "MIT"}}]}},
        "components": files + libraries + [{"type": "operating-system", "bom-ref": f"os:{distro}",
                                            "name": facts.distro[0], "version": facts.distro[1],
                                            "description": OS_COMMENT}],
        "dependencies": [{"ref": file["bom-ref"], "dependsOn": refs} for file in files]
        + [{"ref": "size-report", "dependsOn": [file["bom-ref"] for file in files]}],
    }
    digest = hashlib.sha256(json_text(document).encode()).hexdigest()
    document["serialNumber"] = f"urn:uuid:{uuid.uuid5(uuid.NAMESPACE_URL, digest)}"
    return document


def write_sboms(plan, runner, made):
    """Each build's SPDX and CycloneDX documents, once every licence of
    what the programs hold is read (a library whose Debian copyright file,
    its licence's text, is gone fails the release; one our table of
    licences does not know is said)."""
    unreadable = sorted({str(copyright_file) for each in made.builds
                         for _, _, licence, _, copyright_file in each.components
                         if licence.startswith("LicenseRef-") and not copyright_file.is_file()})
    if unreadable:
        raise ReleaseError(f"the Debian copyright files {unreadable}, the licences of libraries linked in, are missing")
    for source, copyright_file in sorted({(source, copyright_file) for each in made.builds
                                          for source, _, _, known, copyright_file in each.components if not known}):
        say(f"no licence of ours is known for {source} as {copyright_file} has it (another Debian "
            f"release's file, or a changed one): the SBOMs give Debian's text of it as {licence_ref(source)}")
    created = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(plan.epoch))
    for each in made.builds:
        facts = Facts(
            dist_name=plan.dist_name, version=plan.version, target=each.target.preset, homepage=plan.homepage,
            contact=plan.contact, created=created, distro=plan.distro, packages=made.set.of(*PACKAGES, target=each.target.preset),
            components=[(source, version, licence,
                         copyright_file.read_text(errors="replace") if licence.startswith("LicenseRef-") else None)
                        for source, version, licence, _, copyright_file in each.components],
            dlls=each.dlls, static=each.static, licence=each.licence, runtimes=each.runtimes)
        name = f"{plan.dist_name}-{each.target.preset}"
        made.set.write_json(f"{name}.spdx.json", spdx(facts), "spdx", each.target.preset)
        made.set.write_json(f"{name}.cdx.json", cyclonedx(facts), "cyclonedx", each.target.preset)
