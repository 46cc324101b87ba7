/*
 * Runs one compute shader over one storage buffer and hands back what the shader left in it.
 * runCompute sets up everything from the instance to the fence for a single dispatch, copies the
 * caller's words into mapped memory, submits, waits and copies them back. Handles that need
 * destroying are registered with a Cleanup as soon as they exist, so an early return undoes just
 * what was made so far, newest first. A failure returns false with a message in `error`, and the
 * caller's buffer changes only on success.
 */
#include "shader-check/vulkan_compute.h"

#include <vulkan/vulkan.h>

#include <cstring>
#include <fmt/format.h>
#include <functional>
#include <string_view>

// The Vulkan structures are written with designated initializers: the fields
// left out are meant to be zero, as the API's defaults are.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace shader_check
{
namespace
{

// Destroys what was created, last first, whichever way the run ends.
class Cleanup
{
public:
    Cleanup() = default;
    // Not copyable, since a copy would run the same destroyers a second time.
    Cleanup(const Cleanup&) = delete;
    Cleanup& operator=(const Cleanup&) = delete;
    ~Cleanup()
    {
        // Reverse order matters because later objects are made from earlier ones: everything
        // created from the device has to go before the device, and the device before the instance.
        for (auto it = steps_.rbegin(); it != steps_.rend(); ++it)
        {
            (*it)();
        }
    }
    // Steps run when the Cleanup is destroyed, after the locals declared later are gone, so they
    // must capture handles by value.
    void add(std::function<void()> step) { steps_.push_back(std::move(step)); }

private:
    std::vector<std::function<void()>> steps_;
};

// Anything but VK_SUCCESS counts as failure, including positive codes such as VK_TIMEOUT. `error`
// is left alone on success.
bool check(VkResult result, std::string_view what, std::string& error)
{
    if (result == VK_SUCCESS)
    {
        return true;
    }
    error = fmt::format("{} failed (VkResult {})", what, static_cast<int>(result));
    return false;
}

// The software driver if there is one, else the first device.
VkPhysicalDevice pickDevice(VkInstance instance, std::string& error)
{
    uint32_t count = 0;
    // The first call only asks for the number of devices; the second fills the list.
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    // Only negative results are errors. VK_INCOMPLETE is positive and still leaves usable handles
    // in the list.
    if (count == 0 || vkEnumeratePhysicalDevices(instance, &count, devices.data()) < 0)
    {
        error = "no Vulkan device (install mesa-vulkan-drivers for the software one)";
        return VK_NULL_HANDLE;
    }
    for (VkPhysicalDevice device : devices)
    {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(device, &properties);
        if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU)
        {
            return device;
        }
    }
    // There is at least one device here, as a count of 0 has already returned.
    return devices.front();
}

} // namespace

// `entry` names the compute entry point in the SPIR-V, and the shader must find its buffer at set
// 0, binding 0. `groups` counts workgroups, not lanes: 1024 lanes in groups of 64 need 16.
// `buffer` must not be empty, because Vulkan does not allow a buffer of size 0.
bool runCompute(const std::vector<uint32_t>& spirv, const char* entry, std::vector<uint32_t>& buffer, uint32_t groups,
                std::string& error)
{
    Cleanup cleanup;
    VkApplicationInfo app{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
                          .pApplicationName = "shader-check",
                          .apiVersion = VK_API_VERSION_1_1};
    // No layers or extensions are asked for: a compute run needs no window surface.
    VkInstanceCreateInfo instanceInfo{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, .pApplicationInfo = &app};
    VkInstance instance = VK_NULL_HANDLE;
    if (!check(vkCreateInstance(&instanceInfo, nullptr, &instance), "vkCreateInstance", error))
    {
        return false;
    }
    // Registered only after the create call succeeded, so no step ever sees a handle that was not
    // made. The same pattern follows for the later objects.
    cleanup.add([=] { vkDestroyInstance(instance, nullptr); });
    VkPhysicalDevice physical = pickDevice(instance, error);
    if (physical == VK_NULL_HANDLE)
    {
        return false;
    }

    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, families.data());
    // familyCount is no valid index, so it stands for "none found" until the loop picks the first
    // family that can compute.
    uint32_t family = familyCount;
    for (uint32_t i = 0; i < familyCount; ++i)
    {
        if ((families[i].queueFlags & VK_QUEUE_COMPUTE_BIT) != 0)
        {
            family = i;
            break;
        }
    }
    if (family == familyCount)
    {
        error = "the Vulkan device has no compute queue";
        return false;
    }
    // A named variable because the queue info keeps a pointer to it, which must stay valid until
    // vkCreateDevice.
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
                                      .queueFamilyIndex = family,
                                      .queueCount = 1,
                                      .pQueuePriorities = &priority};
    VkDeviceCreateInfo deviceInfo{
        .sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, .queueCreateInfoCount = 1, .pQueueCreateInfos = &queueInfo};
    VkDevice device = VK_NULL_HANDLE;
    if (!check(vkCreateDevice(physical, &deviceInfo, nullptr, &device), "vkCreateDevice", error))
    {
        return false;
    }
    cleanup.add([=] { vkDestroyDevice(device, nullptr); });
    // The queue belongs to the device and goes away with it, so it has no cleanup step.
    VkQueue queue = VK_NULL_HANDLE;
    vkGetDeviceQueue(device, family, 0, &queue);

    // One host-visible, coherent buffer: written before the run, read after.
    const VkDeviceSize bytes = buffer.size() * sizeof(uint32_t);
    // The size is in bytes, while `buffer` counts 32-bit words. The storage usage must agree with
    // the descriptor type used below.
    VkBufferCreateInfo bufferInfo{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                                  .size = bytes,
                                  .usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                  .sharingMode = VK_SHARING_MODE_EXCLUSIVE};
    VkBuffer storage = VK_NULL_HANDLE;
    if (!check(vkCreateBuffer(device, &bufferInfo, nullptr, &storage), "vkCreateBuffer", error))
    {
        return false;
    }
    cleanup.add([=] { vkDestroyBuffer(device, storage, nullptr); });
    VkMemoryRequirements needs{};
    vkGetBufferMemoryRequirements(device, storage, &needs);
    VkPhysicalDeviceMemoryProperties memory{};
    vkGetPhysicalDeviceMemoryProperties(physical, &memory);
    // Coherent memory spares the explicit flush after the first copy and the invalidate before the
    // second.
    const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    uint32_t type = memory.memoryTypeCount;
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
    {
        // Bit i of memoryTypeBits says whether the buffer may live in memory type i: 0b1010 allows
        // types 1 and 3. The first allowed type that has both wanted properties is taken.
        if ((needs.memoryTypeBits & (1u << i)) != 0 && (memory.memoryTypes[i].propertyFlags & wanted) == wanted)
        {
            type = i;
            break;
        }
    }
    if (type == memory.memoryTypeCount)
    {
        error = "the Vulkan device has no host-visible coherent memory";
        return false;
    }
    // Uses the size the driver asks for, which can be larger than `bytes`.
    VkMemoryAllocateInfo allocateInfo{
        .sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, .allocationSize = needs.size, .memoryTypeIndex = type};
    VkDeviceMemory deviceMemory = VK_NULL_HANDLE;
    if (!check(vkAllocateMemory(device, &allocateInfo, nullptr, &deviceMemory), "vkAllocateMemory", error))
    {
        return false;
    }
    // Runs before the buffer's own step, which Vulkan permits as long as the buffer is not used
    // again. Freeing the memory also ends its mapping, so there is no separate unmap.
    cleanup.add([=] { vkFreeMemory(device, deviceMemory, nullptr); });
    // Must come before the descriptor is written, as a buffer needs its memory by then.
    if (!check(vkBindBufferMemory(device, storage, deviceMemory, 0), "vkBindBufferMemory", error))
    {
        return false;
    }
    // Stays mapped during the whole run; the copy in and the copy back both go through this
    // pointer.
    void* mapped = nullptr;
    if (!check(vkMapMemory(device, deviceMemory, 0, bytes, 0, &mapped), "vkMapMemory", error))
    {
        return false;
    }
    // Done before the submit, which makes earlier host writes visible to the device without a
    // barrier.
    std::memcpy(mapped, buffer.data(), bytes);

    // Matches the [[vk::binding(0, 0)]] that the wrapped shader puts on hc_buffer.
    VkDescriptorSetLayoutBinding binding{.binding = 0,
                                         .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                         .descriptorCount = 1,
                                         .stageFlags = VK_SHADER_STAGE_COMPUTE_BIT};
    VkDescriptorSetLayoutCreateInfo layoutInfo{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO, .bindingCount = 1, .pBindings = &binding};
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    if (!check(vkCreateDescriptorSetLayout(device, &layoutInfo, nullptr, &setLayout), "vkCreateDescriptorSetLayout",
               error))
    {
        return false;
    }
    cleanup.add([=] { vkDestroyDescriptorSetLayout(device, setLayout, nullptr); });
    VkPipelineLayoutCreateInfo pipelineLayoutInfo{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO, .setLayoutCount = 1, .pSetLayouts = &setLayout};
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    if (!check(vkCreatePipelineLayout(device, &pipelineLayoutInfo, nullptr, &pipelineLayout), "vkCreatePipelineLayout",
               error))
    {
        return false;
    }
    cleanup.add([=] { vkDestroyPipelineLayout(device, pipelineLayout, nullptr); });
    // codeSize is in bytes although pCode points to words.
    VkShaderModuleCreateInfo moduleInfo{.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
                                        .codeSize = spirv.size() * sizeof(uint32_t),
                                        .pCode = spirv.data()};
    VkShaderModule module = VK_NULL_HANDLE;
    if (!check(vkCreateShaderModule(device, &moduleInfo, nullptr, &module), "vkCreateShaderModule", error))
    {
        return false;
    }
    cleanup.add([=] { vkDestroyShaderModule(device, module, nullptr); });
    // Created with the same pipeline layout that the descriptor set is bound with later; the two
    // have to be compatible.
    VkComputePipelineCreateInfo pipelineInfo{.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
                                             .stage = {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                                                       .stage = VK_SHADER_STAGE_COMPUTE_BIT,
                                                       .module = module,
                                                       .pName = entry},
                                             .layout = pipelineLayout};
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (!check(vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline),
               "vkCreateComputePipelines", error))
    {
        return false;
    }
    cleanup.add([=] { vkDestroyPipeline(device, pipeline, nullptr); });

    // Room for exactly the one set with one storage buffer that is allocated below.
    VkDescriptorPoolSize poolSize{.type = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, .descriptorCount = 1};
    VkDescriptorPoolCreateInfo poolInfo{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                                        .maxSets = 1,
                                        .poolSizeCount = 1,
                                        .pPoolSizes = &poolSize};
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (!check(vkCreateDescriptorPool(device, &poolInfo, nullptr, &pool), "vkCreateDescriptorPool", error))
    {
        return false;
    }
    // Destroying the pool frees the set as well, so the set gets no step of its own.
    cleanup.add([=] { vkDestroyDescriptorPool(device, pool, nullptr); });
    VkDescriptorSetAllocateInfo setInfo{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
                                        .descriptorPool = pool,
                                        .descriptorSetCount = 1,
                                        .pSetLayouts = &setLayout};
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (!check(vkAllocateDescriptorSets(device, &setInfo, &set), "vkAllocateDescriptorSets", error))
    {
        return false;
    }
    // The whole buffer is visible to the shader, which works out line numbers from its start.
    VkDescriptorBufferInfo described{.buffer = storage, .offset = 0, .range = VK_WHOLE_SIZE};
    VkWriteDescriptorSet write{.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                               .dstSet = set,
                               .dstBinding = 0,
                               .descriptorCount = 1,
                               .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                               .pBufferInfo = &described};
    // Has to happen before the set is bound in the command buffer; updating it afterwards would
    // invalidate the recording.
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);

    // Command buffers from this pool may only go to queues of the same family, hence the family
    // picked for the device's queue.
    VkCommandPoolCreateInfo commandPoolInfo{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                            .queueFamilyIndex = family};
    VkCommandPool commandPool = VK_NULL_HANDLE;
    if (!check(vkCreateCommandPool(device, &commandPoolInfo, nullptr, &commandPool), "vkCreateCommandPool", error))
    {
        return false;
    }
    // Takes the command buffer with it.
    cleanup.add([=] { vkDestroyCommandPool(device, commandPool, nullptr); });
    VkCommandBufferAllocateInfo commandInfo{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                            .commandPool = commandPool,
                                            .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                            .commandBufferCount = 1};
    VkCommandBuffer commands = VK_NULL_HANDLE;
    if (!check(vkAllocateCommandBuffers(device, &commandInfo, &commands), "vkAllocateCommandBuffers", error))
    {
        return false;
    }
    // Recorded for a single submission; a second run goes through the whole setup again.
    VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                   .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    vkBeginCommandBuffer(commands, &begin);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipelineLayout, 0, 1, &set, 0, nullptr);
    vkCmdDispatch(commands, groups, 1, 1);
    // Makes the shader's writes available to host reads. Waiting for the fence shows that the work
    // has ended but does not by itself do this, not even for coherent memory.
    VkMemoryBarrier barrier{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
                            .srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT,
                            .dstAccessMask = VK_ACCESS_HOST_READ_BIT};
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0,
                         nullptr, 0, nullptr);
    // Errors met while recording, such as running out of memory, are reported here, since the
    // vkCmd calls return nothing.
    if (!check(vkEndCommandBuffer(commands), "vkEndCommandBuffer", error))
    {
        return false;
    }
    // Created unsignalled, so the wait below ends only when the submitted work signals it.
    VkFenceCreateInfo fenceInfo{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkFence fence = VK_NULL_HANDLE;
    if (!check(vkCreateFence(device, &fenceInfo, nullptr, &fence), "vkCreateFence", error))
    {
        return false;
    }
    cleanup.add([=] { vkDestroyFence(device, fence, nullptr); });
    VkSubmitInfo submit{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO, .commandBufferCount = 1, .pCommandBuffers = &commands};
    if (!check(vkQueueSubmit(queue, 1, &submit, fence), "vkQueueSubmit", error))
    {
        return false;
    }
    // A shader whose loops the harness bounds ends; a minute is far past any.
    constexpr uint64_t timeoutNs = 60'000'000'000;
    // Running out of time gives VK_TIMEOUT, which check reports as a failure with VkResult 2.
    if (!check(vkWaitForFences(device, 1, &fence, VK_TRUE, timeoutNs), "vkWaitForFences", error))
    {
        return false;
    }
    // Reached only after the fence has signalled, so the shader is no longer writing to the
    // memory. Inputs and constants come back together with the exports, since the whole buffer is
    // copied.
    std::memcpy(buffer.data(), mapped, bytes);
    return true;
}

} // namespace shader_check
