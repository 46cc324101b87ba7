; Two-bone skinning: indexed constant loads, dot products and two exports.
define amdgpu_vs void @main(<4 x float> inreg %pos, <4 x float> inreg %w, <4 x float> inreg %idx) {
entry:
  %ix = extractelement <4 x float> %idx, i32 0
  %iy = extractelement <4 x float> %idx, i32 1
  %i0 = fptosi float %ix to i32
  %i1 = fptosi float %iy to i32
  %b0 = mul i32 %i0, 3
  %b1 = mul i32 %i1, 3
  %p00 = getelementptr <4 x float>, <4 x float> addrspace(8)* null, i32 %b0
  %m00 = load <4 x float>, <4 x float> addrspace(8)* %p00
  %b01 = add i32 %b0, 1
  %p01 = getelementptr <4 x float>, <4 x float> addrspace(8)* null, i32 %b01
  %m01 = load <4 x float>, <4 x float> addrspace(8)* %p01
  %b02 = add i32 %b0, 2
  %p02 = getelementptr <4 x float>, <4 x float> addrspace(8)* null, i32 %b02
  %m02 = load <4 x float>, <4 x float> addrspace(8)* %p02
  %p10 = getelementptr <4 x float>, <4 x float> addrspace(8)* null, i32 %b1
  %m10 = load <4 x float>, <4 x float> addrspace(8)* %p10
  %x0 = call float @llvm.r600.dot4(<4 x float> %pos, <4 x float> %m00)
  %y0 = call float @llvm.r600.dot4(<4 x float> %pos, <4 x float> %m01)
  %z0 = call float @llvm.r600.dot4(<4 x float> %pos, <4 x float> %m02)
  %x1 = call float @llvm.r600.dot4(<4 x float> %pos, <4 x float> %m10)
  %wx = extractelement <4 x float> %w, i32 0
  %wy = extractelement <4 x float> %w, i32 1
  %a = fmul float %x0, %wx
  %b = fmul float %x1, %wy
  %x = fadd float %a, %b
  %y = fmul float %y0, %wx
  %z = fmul float %z0, %wx
  %v0 = insertelement <4 x float> undef, float %x, i32 0
  %v1 = insertelement <4 x float> %v0, float %y, i32 1
  %v2 = insertelement <4 x float> %v1, float %z, i32 2
  %v3 = insertelement <4 x float> %v2, float 1.0, i32 3
  %p4 = getelementptr <4 x float>, <4 x float> addrspace(8)* null, i32 200
  %vp = load <4 x float>, <4 x float> addrspace(8)* %p4
  %o = fmul <4 x float> %v3, %vp
  call void @llvm.r600.store.swizzle(<4 x float> %o, i32 60, i32 1)
  call void @llvm.r600.store.swizzle(<4 x float> %w, i32 0, i32 2)
  ret void
}
declare float @llvm.r600.dot4(<4 x float>, <4 x float>)
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
