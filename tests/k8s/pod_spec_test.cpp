// Decoding a pool's pod specification: Go's matching rules, members dropped
// or kept at their defaults, and the re-encoded text in declaration order.
#include <gtest/gtest.h>

#include <string>

#include "json/codec.h"
#include "k8s/json.h"
#include "k8s/model.h"
#include "testing/status_matchers.h"

namespace k8s {
namespace {

// Decodes JSON texts into a pod record and checks both the returned status and what the record
// then holds. This helper encodes the record again, so that one text comparison covers member
// order, omitted members and values that should not have changed. The encoding of a fresh PodSpec
// serves as the mark for "nothing was filled". The last test takes the same record through
// json::Unmarshal as a member of another one.
std::string Encoded(const core::v1::PodSpec& pod) { return ToJson(pod).value(); }

// The input lists its members out of order at several levels and mixes in names the model lacks,
// so that neither input order nor unknown members can reach the output unnoticed.
TEST(PodSpec, DecodesAndReencodesInDeclarationOrder) {
  constexpr std::string_view kPod = R"json({
  "status": "dropped: not a pod field",
  "containers": [{
    "name": "app", "image": "nginx:1",
    "ports": [{"containerPort": 8080, "name": "http", "protocol": "TCP"}],
    "resources": {"limits": {"memory": "2048Mi", "cpu": 1.5}, "requests": {"memory": "1073741824", "cpu": "0.5"}},
    "livenessProbe": {"periodSeconds": 5, "httpGet": {"path": "/healthz", "port": 8080}},
    "readinessProbe": {"httpGet": {"scheme": "HTTP", "path": "/ready", "port": "http"}},
    "securityContext": {"runAsNonRoot": true, "runAsUser": 1000, "capabilities": {"drop": ["ALL"]}, "allowPrivilegeEscalation": false},
    "env": [{"name": "POD_NAME", "valueFrom": {"fieldRef": {"fieldPath": "metadata.name"}}},
            {"name": "MEM", "valueFrom": {"resourceFieldRef": {"resource": "limits.memory", "divisor": "1048576"}}}],
    "volumeMounts": [{"mountPath": "/data", "name": "data", "readOnly": true}],
    "unknownField": {"x": [1, 2, {"y": null}]}
  }],
  "initContainers": [{"name": "init", "image": "busybox", "command": ["sh", "-c", "true"], "resources": {}}],
  "volumes": [
    {"name": "data", "persistentVolumeClaim": {"claimName": "pvc"}},
    {"name": "cfg", "configMap": {"name": "cm", "items": [{"key": "a", "path": "a.txt"}], "defaultMode": 420}},
    {"name": "scratch", "emptyDir": {"medium": "Memory", "sizeLimit": "0.5Gi"}},
    {"name": "sec", "secret": {"secretName": "s", "optional": true}},
    {"name": "proj", "projected": {"sources": [{"serviceAccountToken": {"path": "token", "expirationSeconds": 3600}}]}}
  ],
  "affinity": {"nodeAffinity": {"requiredDuringSchedulingIgnoredDuringExecution": {"nodeSelectorTerms": [
      {"matchExpressions": [{"key": "kubernetes.io/arch", "operator": "In", "values": ["amd64"]}]}]}},
    "podAntiAffinity": {"preferredDuringSchedulingIgnoredDuringExecution": [{"weight": 100,
      "podAffinityTerm": {"topologyKey": "kubernetes.io/hostname", "labelSelector": {"matchExpressions": [{"key": "app", "operator": "Exists"}]}}}]}},
  "tolerations": [{"key": "dedicated", "operator": "Equal", "value": "ci", "effect": "NoSchedule"},
                  {"operator": "Exists", "tolerationSeconds": 30}],
  "securityContext": {"fsGroup": 2000, "supplementalGroups": [1, 2], "seccompProfile": {"type": "RuntimeDefault"}},
  "nodeSelector": {"zone": "b", "arch": "amd64"},
  "RestartPolicy": "Never",
  "terminationGracePeriodSeconds": 30,
  "overhead": {"cpu": "250m", "memory": "1e3"},
  "hostAliases": [{"ip": "10.0.0.1", "hostnames": ["a"]}],
  "dnsConfig": {"options": [{"name": "ndots", "value": "2"}]},
  "topologySpreadConstraints": [{"maxSkew": 1, "topologyKey": "zone", "whenUnsatisfiable": "DoNotSchedule",
                                 "labelSelector": {"matchLabels": {"app": "x"}}}],
  "automountServiceAccountToken": false,
  "hostNetwork": false
})json";
  core::v1::PodSpec pod;
  auto st = FromJson(kPod, pod);
  ASSERT_OK(st);
  // Containers is an optional list, so its presence must be settled before the dereference below;
  // a failed ASSERT ends the test here.
  ASSERT_TRUE(pod.containers.has_value());
  const auto& app = pod.containers->at(0);
  // The port keeps the kind it was written in: 8080 is encoded again as a number and "http" as a
  // string.
  EXPECT_EQ(app.livenessProbe->httpGet->port, IntOrString(8080));
  EXPECT_EQ(app.readinessProbe->httpGet->port, IntOrString("http"));
  EXPECT_EQ(pod.restartPolicy, "Never");  // matched without regard to case
  // The member carries an underscore because operator is a C++ keyword; the JSON name stays
  // "operator".
  EXPECT_EQ(pod.tolerations.at(0).operator_, "Equal");
  // Quantities may change their spelling but not their value: 2048Mi becomes 2Gi, 0.5Gi becomes
  // 512Mi and the number 1.5 becomes "1500m", while 1073741824 and 1e3 keep their form. Map keys
  // come out sorted, so arch precedes zone. A false hostNetwork is left out, but a false
  // automountServiceAccountToken is written, since there false differs from absent.
  EXPECT_EQ(
      Encoded(pod),
      R"({"volumes":[{"name":"data","persistentVolumeClaim":{"claimName":"pvc"}},{"name":"cfg",)"
      R"("configMap":{"name":"cm","items":[{"key":"a","path":"a.txt"}],"defaultMode":420}},)"
      R"({"name":"scratch","emptyDir":{"medium":"Memory","sizeLimit":"512Mi"}},{"name":"sec",)"
      R"("secret":{"secretName":"s","optional":true}},{"name":"proj",)"
      R"("projected":{"sources":[{"serviceAccountToken":{"expirationSeconds":3600,)"
      R"("path":"token"}}]}}],"initContainers":[{"name":"init","image":"busybox","command":["sh",)"
      R"("-c","true"],"resources":{}}],"containers":[{"name":"app","image":"nginx:1",)"
      R"("ports":[{"name":"http","containerPort":8080,"protocol":"TCP"}],"env":[{"name":"POD_NAME",)"
      R"("valueFrom":{"fieldRef":{"fieldPath":"metadata.name"}}},{"name":"MEM",)"
      R"("valueFrom":{"resourceFieldRef":{"resource":"limits.memory","divisor":"1048576"}}}],)"
      R"("resources":{"limits":{"cpu":"1500m","memory":"2Gi"},"requests":{"cpu":"500m",)"
      R"("memory":"1073741824"}},"volumeMounts":[{"name":"data","readOnly":true,)"
      R"("mountPath":"/data"}],"livenessProbe":{"httpGet":{"path":"/healthz","port":8080},)"
      R"("periodSeconds":5},"readinessProbe":{"httpGet":{"path":"/ready","port":"http",)"
      R"("scheme":"HTTP"}},"securityContext":{"capabilities":{"drop":["ALL"]},"runAsUser":1000,)"
      R"("runAsNonRoot":true,"allowPrivilegeEscalation":false}}],"restartPolicy":"Never",)"
      R"("terminationGracePeriodSeconds":30,"nodeSelector":{"arch":"amd64","zone":"b"},)"
      R"("automountServiceAccountToken":false,"securityContext":{"supplementalGroups":[1,2],)"
      R"("fsGroup":2000,"seccompProfile":{"type":"RuntimeDefault"}},)"
      R"("affinity":{"nodeAffinity":{"requiredDuringSchedulingIgnoredDuringExecution":{"nodeSelectorT)"
      R"(erms":[{"matchExpressions":[{"key":"kubernetes.io/arch","operator":"In",)"
      R"("values":["amd64"]}]}]}},)"
      R"("podAntiAffinity":{"preferredDuringSchedulingIgnoredDuringExecution":[{"weight":100,)"
      R"("podAffinityTerm":{"labelSelector":{"matchExpressions":[{"key":"app","operator":"Exists"}]},)"
      R"("topologyKey":"kubernetes.io/hostname"}}]}},"tolerations":[{"key":"dedicated",)"
      R"("operator":"Equal","value":"ci","effect":"NoSchedule"},{"operator":"Exists",)"
      R"("tolerationSeconds":30}],"hostAliases":[{"ip":"10.0.0.1","hostnames":["a"]}],)"
      R"("dnsConfig":{"options":[{"name":"ndots","value":"2"}]},"overhead":{"cpu":"250m",)"
      R"("memory":"1e3"},"topologySpreadConstraints":[{"maxSkew":1,"topologyKey":"zone",)"
      R"("whenUnsatisfiable":"DoNotSchedule","labelSelector":{"matchLabels":{"app":"x"}}}]})");
}

// A value of the wrong kind does not stop the decoding: members after it are still filled, as tty
// and restartPolicy show, although the call as a whole fails. Callers that ignore the status thus
// see a partly filled record.
TEST(PodSpec, WrongTypesAreLeftAtTheirDefaults) {
  core::v1::PodSpec pod;
  auto st = FromJson(
      R"({"containers":[{"name":"a","image":5,"ports":"x","tty":true,)"
      R"("resources":{"requests":{"cpu":"bad","memory":"1Gi"}}},)"
      R"({"name":"b","livenessProbe":{"httpGet":{"port":1.5,"path":"/p"}}}],)"
      R"("hostNetwork":"yes","priority":1.5,"nodeSelector":{"a":1,"b":"ok"},"overhead":"250m",)"
      R"("restartPolicy":"Always","volumes":{"name":"v"},"securityContext":[],"dnsPolicy":null,)"
      R"("hostname":"h","activeDeadlineSeconds":"60","tolerations":[{"tolerationSeconds":"x"}]})",
      pod);
  ASSERT_FALSE(st.has_value());
  // Several values here are wrong, and the one reported is the first in the text, the image given
  // as 5. The path names the members but not the list index, so it reads containers.image
  // whichever container is at fault.
  EXPECT_EQ(st.error().Text(),
            "json: cannot unmarshal number into field containers.image of type string");
  // As in Go, a bad map entry or list element stays in place at its zero
  // value ("cpu":"0", "a":""); a bad member of a record is left out.
  EXPECT_EQ(
      Encoded(pod),
      R"({"containers":[{"name":"a","resources":{"requests":{"cpu":"0","memory":"1Gi"}},"tty":true},)"
      R"({"name":"b","resources":{},"livenessProbe":{"httpGet":{"path":"/p","port":0}}}],)"
      R"("restartPolicy":"Always","nodeSelector":{"a":"","b":"ok"},"hostname":"h","tolerations":[{}]})");
}

// Several of these texts hold a complete restartPolicy before the error. A decoder that stored
// members while still reading would leave "Never" behind, so the comparison shows that the whole
// text is parsed before anything is stored.
TEST(PodSpec, SyntaxErrorFillsNothing) {
  const std::string empty = Encoded(core::v1::PodSpec{});
  for (std::string_view bad :
       {R"({"restartPolicy":"Never","containers":[)", R"({"restartPolicy":"Never",})",
        R"({"restartPolicy":"Never"} {})", "{\"restartPolicy\":\"Nev\x01\"}", "", "   ",
        R"({"restartPolicy":"Never","containers":[{"name":"a"}]]})"}) {
    // A fresh record for each text, so that one filled by mistake cannot affect the checks of the
    // next.
    core::v1::PodSpec pod;
    EXPECT_FALSE(FromJson(bad, pod).has_value()) << bad;
    EXPECT_EQ(Encoded(pod), empty) << bad;
  }
  // Not an object: nothing to fill, and said so; null is no value at all.
  core::v1::PodSpec pod;
  EXPECT_FALSE(FromJson(R"([{"restartPolicy":"Never"}])", pod).has_value());
  EXPECT_TRUE(FromJson("null", pod).has_value());
  // Covers both calls above: the refused list and the accepted null each leave the record
  // untouched.
  EXPECT_EQ(Encoded(pod), empty);

  // Invalid UTF-8 is no syntax error: as in Go, it reads as U+FFFD.
  ASSERT_TRUE(FromJson("{\"restartPolicy\":\"Nev\xff\"}", pod).has_value());
  // The single byte FF is replaced by the three bytes EF BF BD, the UTF-8 form of U+FFFD, so the
  // value is six bytes long.
  EXPECT_EQ(pod.restartPolicy, "Nev\xEF\xBF\xBD");
}

// Input depth must not turn into unbounded recursion, which would exhaust the stack. Texts that
// are too deep have to come back as ordinary errors.
TEST(PodSpec, DeepNestingDoesNotCrash) {
  core::v1::PodSpec pod;
  EXPECT_FALSE(FromJson(R"({"containers":)" + std::string(100000, '['), pod).has_value());
  // Unlike the text before, this one closes all its brackets, so a missing end cannot be the
  // reason for the refusal.
  EXPECT_FALSE(
      FromJson(R"({"containers":)" + std::string(10000, '[') + std::string(10000, ']') + "}", pod)
          .has_value());
  // Tells a refusal by the parser from a mere type mismatch: a list in place of a container would
  // have left a zero element in containers, as wrong list elements do, whereas here the record is
  // still empty.
  EXPECT_EQ(Encoded(pod), Encoded(core::v1::PodSpec{}));

  // Within the parser's depth limit an unknown member of any depth is skipped.
  std::string deep = std::string(1000, '[') + std::string(1000, ']');
  // The same record is used again after the two failures, which shows that they left nothing
  // behind that hinders a later decoding.
  ASSERT_TRUE(FromJson(R"({"unknown":)" + deep + R"(,"restartPolicy":"Never"})", pod).has_value());
  EXPECT_EQ(pod.restartPolicy, "Never");

  // Free-form JSON (managed fields of a volume claim template) is kept whole.
  std::string pvc = R"({"volumes":[{"name":"v","ephemeral":{"volumeClaimTemplate":{"metadata":{)"
                    R"("managedFields":[{"fieldsV1":)" +
                    std::string(900, '[') + std::string(900, ']') +
                    R"(}]},"spec":{"resources":{}}}}}],"containers":[]})";
  // A new record is needed, since pod now holds restartPolicy "Never" and would encode it as well.
  core::v1::PodSpec with_claim;
  ASSERT_TRUE(FromJson(pvc, with_claim).has_value());
  // The input can serve as its own expected output because it is already in declaration order and
  // spells out the empty resources and containers, which are written even when empty.
  EXPECT_EQ(Encoded(with_claim), pvc);
}

// A pod specification as one member of another record, decoded through the
// hooks that the model declares.
struct Specs {
  std::string RunnerWorkDir;
  // Optional, so that a missing specification can be told from an empty one; with kOmitEmpty an
  // absent one is not written at all.
  std::optional<core::v1::PodSpec> PodSpec;
};
// The unnamed pointer only selects the overload by type and is never read. The function must stay
// in the namespace of Specs, where argument-dependent lookup finds it. The order of the fields is
// the order of the encoded members, and their names are the ones used in error paths.
constexpr auto JsonFields(const Specs*) {
  using json::Field;
  return std::tuple{Field("runner_workdir", &Specs::RunnerWorkDir),
                    Field("pod_spec", &Specs::PodSpec, json::kOmitEmpty)};
}

// The key is given as POD_SPEC and comes before runner_workdir, so the test covers matching
// without regard to case as well as the order of the output.
TEST(PodSpec, AsAMemberOfAnotherRecord) {
  Specs specs;
  auto st = json::Unmarshal(R"({"POD_SPEC":{"containers":[{"name":"a","image":7}],"hostPID":true},)"
                            R"("runner_workdir":"/w"})",
                            specs);
  ASSERT_FALSE(st.has_value());
  // The path starts with the declared name pod_spec, not with the spelling in the input, and goes
  // on into the nested record.
  EXPECT_EQ(st.error().Text(),
            "json: cannot unmarshal number into field pod_spec.containers.image of type string");
  // This member follows the faulty one in the text, so its value shows that decoding went on in
  // the outer record too.
  EXPECT_EQ(specs.RunnerWorkDir, "/w");
  ASSERT_TRUE(specs.PodSpec.has_value());
  // Only the bad image is missing: hostPID, which comes after it, was kept, and the optional holds
  // the partly filled specification.
  EXPECT_EQ(
      json::Marshal(specs).value(),
      R"({"runner_workdir":"/w","pod_spec":{"containers":[{"name":"a","resources":{}}],"hostPID":true}})");

  Specs absent;
  ASSERT_TRUE(json::Unmarshal(R"({"pod_spec":null})", absent).has_value());
  EXPECT_FALSE(absent.PodSpec.has_value());
  // A string where an object belongs is an error, and it must not leave an empty specification in
  // the optional, which would then be encoded as if one had been given.
  EXPECT_FALSE(json::Unmarshal(R"({"pod_spec":"text"})", absent).has_value());
  EXPECT_FALSE(absent.PodSpec.has_value());
}

}  // namespace
}  // namespace k8s
